// The errors of curriculum catalogue writes (internal/services/curriculum/requests/store_errors.h
// answers them).
#pragma once

#include <stdexcept>
#include <string>

#include "internal/repository/core/errors.h"

namespace orvella::repository {

// An input check of a write refused it (a required field left empty, a value outside its set, a
// JSON field that does not parse): 400 with its text, kept exactly as written here.
class CatalogRefused : public Refusal {
 public:
  explicit CatalogRefused(const std::string& text) : Refusal(kInvalid, text) {}
};

// A rule of the catalogue refused the links of a knowledge point (more than four experiments,
// experiments on one that is not experiment-bindable). The catalogue's API answers it as a failed
// save, the route's own 500 text; it is no refusal the client is told.
class CatalogRuleBroken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A catalogue record that is not there, with a text of its own ("textbook not found: 7"); it is
// answered as every missing record is.
class CatalogNotFound : public NotFound {
 public:
  explicit CatalogNotFound(const std::string& text) : NotFound(text) {}
};

}  // namespace orvella::repository
