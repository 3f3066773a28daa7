// The refusal of a curriculum catalogue write: an input check (a required field left empty, a
// value outside its set, a JSON field that does not parse) or a rule of the catalogue (the
// experiment limit of a knowledge point). Its text is the one the catalogue's handlers answer
// with (internal/curriculumkit/store_errors.h), so it is kept exactly as written here.
#pragma once

#include <stdexcept>
#include <string>

#include "internal/repository/core/errors.h"

namespace orvella::repository {

class CatalogRefused : public std::runtime_error {
 public:
  explicit CatalogRefused(const std::string& text) : std::runtime_error(text) {}
};

// A catalogue record that is not there, with a text of its own ("textbook not found: 7"); it is
// answered as every missing record is.
class CatalogNotFound : public NotFound {
 public:
  explicit CatalogNotFound(const std::string& text) : NotFound(text) {}
};

}  // namespace orvella::repository
