// The practice paper endpoints at terminals (papers.cpp, authoring.cpp).
#pragma once

#include "internal/features/classroom/practicepapers/practicepapers.h"
#include "platform/web/web.h"

namespace orvella::features::classroom::practicepapers {

struct Handler : PracticePapersDeps {
  // GET /device/practice-papers: enabled papers as cards, 12 a page by default, at most 48
  // (papers.cpp).
  void ListPracticePapers(web::Context& c) const;
  // GET /device/practice-papers/:id: one enabled paper with its question-bank block (papers.cpp).
  void GetPracticePaper(web::Context& c) const;
  // POST /device/practice-papers: a draft paper authored for a teacher (authoring.cpp).
  void CreatePracticePaper(web::Context& c) const;
};

}  // namespace orvella::features::classroom::practicepapers
