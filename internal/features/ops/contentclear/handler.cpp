/*
 * Empties the chosen kinds of site content and then deletes their media from the object store.
 * Clear reads and confirms the request, runs the database clear, and only after that has returned
 * turns the result's IDs into key prefixes with PurgePrefixes. Purge walks those prefixes and
 * reaches RemovePrefix through a callback, which lets its error limit be tested without a store. A
 * media failure does not undo the clear: it is logged and listed in the 200 answer.
 */
#include "internal/features/ops/contentclear/handler.h"

#include <chrono>
#include <exception>
#include <optional>

#include "internal/repository/core/errors.h"
#include "internal/repository/siteclear/siteclear.h"
#include "pkg/subjects/subjects.h"
#include "pkg/text/text.h"
#include "platform/log/log.h"
#include "platform/s3/s3.h"
#include "platform/web/bind.h"

namespace orvella::features::ops::contentclear {
namespace {

// Covers one prefix as a whole, listing and removals together, and starts afresh for the next one,
// so three prefixes have up to 15 minutes between them.
constexpr auto kPrefixTimeout = std::chrono::minutes(5);

// A kind that is off adds nothing. With prefix "experiments/" and IDs 7, 0 and 9, a filtered call
// adds "experiments/7/" and "experiments/9/".
void AddTargets(std::vector<std::string>& out, bool on, bool filtered, const char* prefix,
                const std::vector<int64_t>& ids) {
  if (!on) return;
  if (!filtered) {
    out.emplace_back(prefix);
    return;
  }
  // An empty list adds no prefix. Falling back to the whole folder here would delete the media of
  // other subjects.
  for (int64_t id : ids) {
    // The closing slash is needed because prefixes match as plain text: "experiments/7" would also
    // take in "experiments/70/".
    if (id > 0) out.push_back(prefix + std::to_string(id) + "/");
  }
}

// Every object under the prefix; a removal failure is kept and the others still tried.
int64_t RemovePrefix(const s3::Client& minio, const std::string& prefix) {
  s3::ListOptions opts;
  opts.prefix = prefix;
  opts.recursive = true;
  const s3::Deadline deadline = s3::Clock::now() + kPrefixTimeout;
  // The keys are gathered before the first removal, so the listing is not walked while objects
  // vanish from it.
  std::vector<std::string> keys;
  minio.ListObjects(
      kMediaBucket, opts,
      [&keys](const s3::ObjectInfo& o) {
        if (!o.key.empty()) keys.push_back(o.key);
        return true;
      },
      deadline);
  int64_t removed = 0;
  std::exception_ptr first;
  for (const std::string& key : keys) {
    try {
      minio.RemoveObject(kMediaBucket, key, deadline);
      ++removed;
    } catch (const std::exception&) {
      // Later failures are dropped, so a prefix gives Purge a single message however many of its
      // objects fail.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  return removed;
}

}  // namespace

// Without a filter the ID lists are not read: with all four kinds on, the result is four folders,
// however many rows were deleted.
std::vector<std::string> PurgePrefixes(const PurgeKinds& kinds, bool filtered,
                                       const std::vector<int64_t>& experiments,
                                       const std::vector<int64_t>& question_banks,
                                       const std::vector<int64_t>& question_pool,
                                       const std::vector<int64_t>& lesson_plans) {
  std::vector<std::string> out;
  AddTargets(out, kinds.experiments, filtered, "experiments/", experiments);
  AddTargets(out, kinds.question_banks, filtered, "question-banks/", question_banks);
  AddTargets(out, kinds.question_pool, filtered, "question-pool/", question_pool);
  AddTargets(out, kinds.lesson_plans, filtered, "lesson-plans/", lesson_plans);
  return out;
}

// A throw from `remove` costs one message and the loop goes on with the next prefix, until the
// message limit is reached.
PurgeOutcome Purge(const std::vector<std::string>& prefixes,
                   const std::function<int64_t(const std::string& prefix)>& remove) {
  PurgeOutcome out;
  for (const std::string& prefix : prefixes) {
    try {
      out.removed += remove(prefix);
    } catch (const std::exception& e) {
      out.errors.push_back(std::string(kMediaBucket) + "/" + prefix + ": " + e.what());
      // Tested right after each message is added, so the limit is met exactly once and the list
      // holds at most 21 entries: 20 messages and the note.
      if (out.errors.size() == kMaxPurgeErrors) {
        out.errors.emplace_back(kMoreErrors);
        break;
      }
    }
  }
  return out;
}

void Handler::Clear(web::Context& c) const {
  std::string confirm, subject;
  // Optional, to keep a flag that was not sent apart from an explicit false; the defaults below
  // depend on the difference.
  std::optional<bool> experiments, banks, templates, plans, pool, tags, semesters, bundles,
      equipment;
  web::Binder b(c);
  b.Text("confirm", confirm);
  b.Text("subject", subject);
  b.Bool("include_experiments", experiments);
  b.Bool("include_question_banks", banks);
  b.Bool("include_review_templates", templates);
  b.Bool("include_lesson_plans", plans);
  b.Bool("include_question_pool", pool);
  b.Bool("include_question_tags", tags);
  b.Bool("include_semesters", semesters);
  b.Bool("include_exam_bundles", bundles);
  b.Bool("include_equipment", equipment);
  if (!b.Ok()) return c.Error(400, "invalid body");
  // The typed phrase is checked before anything is deleted. Spaces around it are forgiven; any
  // other difference is refused.
  if (text::TrimSpace(confirm) != kConfirm) {
    return c.Error(400, "请在 confirm 中输入「清空站点内容」以确认清空");
  }
  // An empty filter stands for all subjects. It decides the two defaults below and later makes
  // PurgePrefixes take whole folders.
  const std::string filter = subjects::NormalizeSubjectFilter(subject);
  // An absent flag clears its kind; semesters and exam bundles have no subject, so a clear of one
  // subject keeps them unless their flags ask for them.
  const bool every_subject = filter.empty();
  // With a subject and no flags, seven kinds are on and semesters and exam bundles are off; with
  // neither, all nine are on.
  const repository::ClearSiteContentOptions o{.experiments = experiments.value_or(true),
                                              .question_banks = banks.value_or(true),
                                              .review_templates = templates.value_or(true),
                                              .lesson_plans = plans.value_or(true),
                                              .question_pool = pool.value_or(true),
                                              .question_tags = tags.value_or(true),
                                              .semesters = semesters.value_or(every_subject),
                                              .exam_bundles = bundles.value_or(every_subject),
                                              .equipment = equipment.value_or(true)};
  repository::ClearSiteContentResult r;
  // Only a Refusal is answered here. Any other exception leaves the method, in both cases before
  // any media is touched.
  try {
    r = repository::ClearSiteContent(store, o, filter);
  } catch (const repository::Refusal& e) {
    log::Warn("site content clear refused", {{"error", std::string(e.what())}});
    return c.Error(400, e.text());
  }
  // Must follow the clear: the IDs come from its result, and media removed earlier would be lost
  // even if the clear were refused.
  const std::vector<std::string> prefixes =
      PurgePrefixes({.experiments = o.experiments,
                     .question_banks = o.question_banks,
                     .question_pool = o.question_pool,
                     .lesson_plans = o.lesson_plans},
                    !filter.empty(), r.experiment_ids, r.question_bank_ids, r.question_pool_ids,
                    r.lesson_plan_ids);
  const PurgeOutcome purged =
      Purge(prefixes, [this](const std::string& prefix) { return RemovePrefix(minio, prefix); });
  if (!purged.errors.empty()) {
    log::Warn("site content clear: purge failures",
              {{"count", static_cast<int64_t>(purged.errors.size())}});
  }

  auto counts = [](const std::map<std::string, int64_t>& m) {
    web::ojson j = web::ojson::object();
    for (const auto& [k, v] : m) j[k] = v;
    return j;
  };
  web::ojson result = {{"deleted", counts(r.deleted)}, {"detached", counts(r.detached)}};
  // Both members appear only when there is something to report, so a client has to read a missing
  // minio_deleted as zero.
  if (purged.removed > 0) result["minio_deleted"] = purged.removed;
  if (!purged.errors.empty()) result["minio_errors"] = purged.errors;
  c.JSON(200, web::ojson{{"ok", true}, {"result", std::move(result)}});
}

}  // namespace orvella::features::ops::contentclear
