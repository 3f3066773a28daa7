// Hides the names of the stack's technologies in texts the window shows: each word, in any
// letter case, becomes its first two letters and "*" (longer words first, so "PostgreSQL" is
// "po*", never "po*ql").
#pragma once

#include <QString>

namespace orvella::desktop {

QString maskTechText(const QString& text);

}  // namespace orvella::desktop
