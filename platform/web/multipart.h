// Reading one uploaded file out of a multipart/form-data request body.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvella::web {

// A body that is not the form or file asked for; what() says why ("empty csv body",
// "multipart: NextPart: EOF", …).
class MultipartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether the Content-Type names a multipart/form-data body.
bool IsMultipartForm(std::string_view content_type);

// One part of a form: its form name and file name (when the part's header gives them), its
// content type (empty when it gives none) and its content.
struct FormPart {
  std::optional<std::string> name;
  std::optional<std::string> filename;
  std::string content_type;
  std::string content;
};

// Every part, in order. Throws MultipartError as MultipartFormFile.
std::vector<FormPart> MultipartFormParts(std::string_view content_type, std::string_view body);

// The content of the first part whose form name is `field`, or nothing when the body has no such
// part. Throws MultipartError for a Content-Type without a boundary or a body that is not
// well-formed multipart.
std::optional<std::string> MultipartFormFile(std::string_view content_type, std::string_view body,
                                             std::string_view field);

// The first part whose form name is `field`, as MultipartFormFile finds it.
std::optional<FormPart> MultipartFormPart(std::string_view content_type, std::string_view body,
                                          std::string_view field);

// The file of an import request: the multipart part `field` when the body is a multipart form,
// else the raw body. Throws MultipartError with the multipart failure's text, or "empty csv
// body" when there is no file.
std::string ImportFileOrBody(std::string_view content_type, std::string_view body,
                             std::string_view field = "file");

}  // namespace orvella::web
