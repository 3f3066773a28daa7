/*
 * Assembles list queries as text while the values go into an argument list whose Add returns the
 * placeholder number to write. Text and list have to grow together, or the numbers no longer fit
 * the values.
 */
#include "internal/repository/core/query_builder.h"

#include "platform/pg/rows.h"

namespace orvella::repository {

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string TimeColumns(const std::string& prefix) {
  return pg::Micros(prefix + "created_at") + ", " + pg::Micros(prefix + "updated_at");
}

Filters& Filters::Search(std::initializer_list<std::string_view> columns, std::string_view text) {
  if (columns.size() == 0) return *this;
  const std::string placeholder = "$" + std::to_string(args_.Add("%" + std::string(text) + "%"));
  std::string cond;
  for (std::string_view column : columns) {
    if (!cond.empty()) cond += " OR ";
    cond += std::string(column) + " ILIKE " + placeholder;
  }
  // AND binds tighter than OR, so without the parentheses a match in the second column would let a
  // row past the filters added before.
  where_ += columns.size() == 1 ? " AND " + cond : " AND (" + cond + ")";
  return *this;
}

void AppendLimitOffset(std::string& sql, pg::Args& args, PageReq req) {
  if (req.Unpaged()) return;
  int limit = args.Add(req.page_size);
  int offset = args.Add(PageOffset(req));
  sql += " LIMIT $" + std::to_string(limit) + " OFFSET $" + std::to_string(offset);
}

}  // namespace orvella::repository
