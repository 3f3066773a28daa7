// The paging rule of every list: the page and page size a request asks for, their normal form,
// what the reply reports, and in-memory paging.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace orvella::repository {

inline constexpr int kDefaultPageSize = 20;
inline constexpr int kMaxPageSize = 200;

struct PageReq {
  int page = 0;
  int page_size = 0;

  // Both 0 or less: the whole list, unpaged.
  bool Unpaged() const { return page <= 0 && page_size <= 0; }
  bool operator==(const PageReq&) const = default;
};

// From the query values "page" and "page_size" (nullopt for a key the request lacks): neither
// key gives {0, 0}; otherwise a missing page counts as "1" and a missing page_size as "20", and a
// value that is not a decimal number counts as 0.
PageReq PageFromQuery(std::optional<std::string_view> page,
                      std::optional<std::string_view> page_size);

// The rule: an unpaged request stays {0, 0}; otherwise a page below 1 becomes 1, a size below 1
// becomes 20 and a size above 200 becomes 200.
PageReq Normalize(PageReq req);

// Rows to skip for a normalised request.
inline int64_t PageOffset(PageReq req) {
  return req.Unpaged() ? 0 : static_cast<int64_t>(req.page_size) * (req.page - 1);
}

// The page and page size a reply reports for a normalised request: an unpaged one reports page 1
// and the number of rows returned, or 20 when there are none.
PageReq ReportedPage(PageReq req, size_t rows);

template <typename T>
struct PageOf {
  std::vector<T> items;  // never null: serialises as []
  int64_t total = 0;
  int page = 0;
  int page_size = 0;
};

// In-memory paging of a list that was filtered before: the page's items, the total, and the
// effective page and page size.
template <typename T>
PageOf<T> SlicePage(std::vector<T> items, int page, int page_size) {
  const int64_t n = static_cast<int64_t>(items.size());
  PageReq req = Normalize({page, page_size});
  if (req.Unpaged()) {
    PageReq shown = ReportedPage(req, items.size());
    return {std::move(items), n, shown.page, shown.page_size};
  }
  PageOf<T> out{{}, n, req.page, req.page_size};
  const int64_t offset = PageOffset(req);
  if (offset >= n) return out;
  const int64_t end = std::min<int64_t>(n, static_cast<int64_t>(req.page) * req.page_size);
  out.items.assign(std::make_move_iterator(items.begin() + offset),
                   std::make_move_iterator(items.begin() + end));
  return out;
}

}  // namespace orvella::repository
