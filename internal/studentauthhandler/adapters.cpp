#include "internal/studentauthhandler/adapters.h"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "internal/studentauthhandler/replies.h"

namespace orvella::studentauthhandler {
namespace {

// A segment list of a card question; anything but a list reads as none.
ojson Segments(const ojson& question, const char* key) {
  auto it = question.find(key);
  if (it == question.end() || !it->is_array()) return ojson::array();
  return *it;
}

// Options are either texts (IDs "o1", "o2", ... in order) or records (a record without an ID
// gets "o" and its position).
ojson Options(const ojson& question) {
  ojson out = ojson::array();
  auto it = question.find("options");
  if (it == question.end() || !it->is_array()) return out;
  int position = 0;
  for (const ojson& option : *it) {
    ++position;
    std::string fallback_id = "o" + std::to_string(position);
    if (option.is_string()) {
      out.push_back(ojson{{"id", fallback_id}, {"text", option}});
    } else if (option.is_object()) {
      ojson copy = option;
      auto id = copy.find("id");
      if (id == copy.end() || !id->is_string() || id->get<std::string>().empty()) {
        copy["id"] = fallback_id;
      }
      out.push_back(std::move(copy));
    }
  }
  return out;
}

std::string TextOf(const ojson& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A stored picture ({"bucket", "object_key", …}) with its download URL set; unchanged when the
// service gives none.
void SetPictureURL(ojson& image, const questionbankmedia::QuestionMedia& media) {
  if (!image.is_object()) return;
  questionbankmedia::Asset a;
  a.bucket = TextOf(image, "bucket");
  a.object_key = TextOf(image, "object_key");
  a.url = TextOf(image, "url");
  std::string url = media.ResolveURL(a);
  if (!url.empty()) image["url"] = std::move(url);
}

// The segments as stored, each picture ("image") with its download URL.
ojson WithSegmentURLs(ojson segments, const questionbankmedia::QuestionMedia& media) {
  for (ojson& s : segments) {
    if (s.is_object() && s.contains("image")) SetPictureURL(s["image"], media);
  }
  return segments;
}

// The options, each picture and the pictures of its content segments with their download URLs.
ojson WithOptionURLs(ojson options, const questionbankmedia::QuestionMedia& media) {
  for (ojson& o : options) {
    if (!o.is_object()) continue;
    if (o.contains("image")) SetPictureURL(o["image"], media);
    if (o.contains("content") && o["content"].is_array()) {
      o["content"] = WithSegmentURLs(std::move(o["content"]), media);
    }
  }
  return options;
}

}  // namespace

std::vector<repository::StudentLearningExperiment>
StoreLearningViews::ListStudentLearningExperiments(int64_t student_identity_id) {
  return repository::ListStudentLearningExperiments(store_, student_identity_id);
}

repository::StudentLearningExperimentDetail StoreLearningViews::GetStudentLearningExperimentDetail(
    int64_t student_identity_id, int64_t experiment_id) {
  return repository::GetStudentLearningExperimentDetail(store_, student_identity_id,
                                                        experiment_id);
}

std::vector<repository::StudentGrade> StoreLearningViews::ListStudentGrades(
    int64_t student_identity_id) {
  return repository::ListStudentGrades(store_, student_identity_id);
}

repository::StudentSubmissionDetail StoreLearningViews::GetStudentSubmissionDetail(
    int64_t student_identity_id, int64_t submission_id) {
  return repository::GetStudentSubmissionDetail(store_, student_identity_id, submission_id);
}

void StoreLearningViews::UpdateStudentSubmissionReport(int64_t student_identity_id,
                                                       int64_t submission_id,
                                                       const std::string& report) {
  repository::UpdateStudentSubmissionReport(store_, student_identity_id, submission_id, report);
}

repository::StudentSelfLearning StoreLearningViews::ListStudentSelfLearning(
    int64_t student_identity_id, std::optional<int64_t> semester_id) {
  return repository::ListStudentSelfLearning(store_, student_identity_id, semester_id);
}

repository::StudentPendingLearning StoreLearningViews::ListStudentPendingLearning(
    int64_t student_identity_id) {
  return repository::ListStudentPendingLearning(store_, student_identity_id);
}

std::vector<repository::WrongQuestion> StoreWrongQuestionBook::ListStudentWrongQuestions(
    int64_t student_identity_id, const std::string& subject, bool include_mastered) {
  return repository::ListStudentWrongQuestions(store_, student_identity_id, subject,
                                               include_mastered);
}

std::vector<std::string> StoreWrongQuestionBook::ListStudentWrongQuestionSubjects(
    int64_t student_identity_id) {
  return repository::ListStudentWrongQuestionSubjects(store_, student_identity_id);
}

repository::WrongQuestion StoreWrongQuestionBook::GetStudentWrongQuestion(
    int64_t student_identity_id, int64_t id) {
  return repository::GetStudentWrongQuestion(store_, student_identity_id, id);
}

repository::WrongQuestion StoreWrongQuestionBook::SetStudentWrongQuestionMastered(
    int64_t student_identity_id, int64_t id, bool mastered) {
  return repository::SetStudentWrongQuestionMastered(store_, student_identity_id, id, mastered);
}

ojson StoreWrongQuestionBook::EnrichWrongQuestions(
    const std::vector<repository::WrongQuestion>& questions,
    const questionbankmedia::QuestionMedia& media) {
  ojson out = ojson::array();
  for (const repository::WrongQuestion& row : questions) {
    ojson item = ToJSON(row);
    item["mastered"] = row.mastered_at.has_value();
    std::optional<repository::CardQuestion> card;
    try {
      card = repository::LookupCardQuestion(store_, row.question_bank_id, row.item_id,
                                            row.question_id);
    } catch (const std::exception&) {
      card.reset();  // the question is shown without its content
    }
    if (card) {
      const ojson question = ojson::parse(card->json, nullptr, false);
      ojson explanation = Segments(question, "explanation_segments");
      ojson hint = Segments(question, "hint_segments");
      ojson stem = Segments(question, "stem_segments");
      ojson options = Options(question);
      try {
        explanation = WithSegmentURLs(explanation, media);
        hint = WithSegmentURLs(hint, media);
        stem = WithSegmentURLs(stem, media);
        options = WithOptionURLs(options, media);
      } catch (const std::exception&) {
        // Media URLs are optional; the content stays as read.
      }
      if (TextOf(item, "title").empty()) item["title"] = card->title;
      if (TextOf(item, "question_type").empty()) item["question_type"] = card->type;
      if (explanation.is_array() && !explanation.empty()) {
        item["explanation_segments"] = std::move(explanation);
      }
      if (hint.is_array() && !hint.empty()) item["hint_segments"] = std::move(hint);
      if (stem.is_array() && !stem.empty()) item["stem_segments"] = std::move(stem);
      if (options.is_array() && !options.empty()) item["options"] = std::move(options);
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace orvella::studentauthhandler
