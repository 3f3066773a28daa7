/*
 * Masks a copy of the text in successive passes, one per listed word, each working on the previous
 * result.
 */
#include "desktop/shell_core/tech_mask.h"

namespace orvella::desktop {

QString maskTechText(const QString& text) {
  if (text.isEmpty()) return text;
  static const char* const kWords[] = {"postgresql", "orvella-server", "redis-server",
                                       "go2rtc",     "postgres",       "minio",
                                       "redis",      "pgsql",          "ffmpeg"};
  QString s = text;
  for (const char* w : kWords) {
    const QString word = QString::fromLatin1(w);
    // The two letters come from the list, so "FFmpeg" gives "ff*"; matches inside longer words
    // change too.
    s.replace(word, word.left(2) + u'*', Qt::CaseInsensitive);
  }
  return s;
}

}  // namespace orvella::desktop
