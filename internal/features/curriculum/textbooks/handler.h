// The endpoints of edition series, textbooks and a textbook's tree (textbooks.cpp), with the
// conventions of curriculumkit/request.h; reply forms in repository/curriculum/curriculum_json.h.
#pragma once

#include "internal/features/curriculum/textbooks/textbooks.h"
#include "platform/web/web.h"

namespace orvella::features::curriculum::textbooks {

struct Handler : TextbooksDeps {
  // Edition series.
  void ListSeries(web::Context& c) const;
  void GetSeries(web::Context& c) const;
  void CreateSeries(web::Context& c) const;
  void UpdateSeries(web::Context& c) const;
  void DeleteSeries(web::Context& c) const;
  // Textbooks and a textbook's tree.
  void ListTextbooks(web::Context& c) const;
  void GetTextbook(web::Context& c) const;
  void CreateTextbook(web::Context& c) const;
  void UpdateTextbook(web::Context& c) const;
  void DeleteTextbook(web::Context& c) const;
  void GetTextbookTree(web::Context& c) const;
};

}  // namespace orvella::features::curriculum::textbooks
