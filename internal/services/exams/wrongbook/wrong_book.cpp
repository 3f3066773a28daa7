/*
 * Logs once, on construction, that the book is off; recording itself does nothing.
 */
#include "internal/services/exams/wrongbook/wrong_book.h"

#include "platform/log/log.h"

namespace orvella::examwrongbook {

UnavailableWrongBook::UnavailableWrongBook() {
  log::Info("feature off", {{"feature", "wrong-question book"}});
}

}  // namespace orvella::examwrongbook
