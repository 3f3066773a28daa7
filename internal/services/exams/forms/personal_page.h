// The personal lists of exam staff (their grading posts, proctored room groups and slots): the
// page a list asks for and its paged reply.
#pragma once

#include <utility>

#include "internal/repository/core/paging.h"
#include "platform/web/web.h"

namespace orvella::examkit {

// The page a personal list asks for: the whole list unless "page" or "page_size" has a value;
// else "page" (1 when absent) and "page_size" (`default_size` when absent), a value that is not
// a decimal number counting as 0.
repository::PageReq PersonalPage(const web::Context& c, int default_size);

// {"items": [form(row)…], "total", "page", "page_size"}.
template <typename T, typename Form>
web::ojson PageJSON(const repository::PageOf<T>& p, Form form) {
  web::ojson items = web::ojson::array();
  for (const T& row : p.items) items.push_back(form(row));
  return web::ojson{{"items", std::move(items)},
                    {"total", p.total},
                    {"page", p.page},
                    {"page_size", p.page_size}};
}

}  // namespace orvella::examkit
