// The ZIP bundle endpoints: an experiment with its media files out, and back in as a new draft.
#include <fstream>
#include <memory>

#include "internal/features/experiments/transfer/handler.h"
#include "internal/middleware/caller.h"
#include "internal/repository/core/errors.h"
#include "internal/repository/experiments/experiment.h"
#include "internal/repository/experiments/experiment_json.h"
#include "internal/runtime/importgate/importgate.h"
#include "internal/services/experiments/experimentmedia/bundle.h"
#include "internal/services/experiments/experimentmedia/service.h"
#include "platform/s3/s3.h"
#include "platform/web/multipart.h"
#include "platform/web/request.h"

namespace orvella::features::experiments::transfer {

void Handler::ExportZIP(web::Context& c) const {
  const int64_t id = web::PathInt(c);
  // The archive is built whole before the reply starts, so every failure still answers 500.
  auto scratch = std::make_shared<experimentmedia::ScratchDir>();
  const std::filesystem::path file = scratch->File("experiment.zip");
  experimentmedia::WriteExportZIP(media.client(), store, id, file);

  c.SetHeader("Content-Disposition",
              "attachment; filename=experiment_" + std::to_string(id) + ".zip");
  c.Stream(200, "application/zip", [scratch, file](web::StreamWriter& w) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> buf(1 << 16);
    while (in) {
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      const std::streamsize got = in.gcount();
      if (got <= 0) break;
      if (!w.Write(std::string_view(buf.data(), static_cast<size_t>(got)))) return;
    }
  });
}

void Handler::ImportZIP(web::Context& c) const {
  const int64_t creator = middleware::Caller(c).user_id;
  const std::string content_type = c.req().Header("Content-Type");
  std::optional<std::string> archive;
  if (web::IsMultipartForm(content_type)) {
    try {
      archive = web::MultipartFormFile(content_type, c.req().body, "file");
    } catch (const web::MultipartError&) {
      // A body that is not a readable form has no file.
    }
  }
  if (!archive) throw web::HttpError(400, "file required");
  const importgate::Slot slot = importgate::Enter();
  try {
    c.JSON(201, ToJSON(experimentmedia::ImportFromZIP(media.client(), store, *archive, creator,
                                                      bundle_limits)));
  } catch (const experimentmedia::BundleError& e) {
    throw web::HttpError(400, e.what());
  }
}

}  // namespace orvella::features::experiments::transfer
