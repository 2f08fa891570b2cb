#include "window_font.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace skitterun {

QFont WindowFont() {
  QFont wanted(QStringLiteral("MS Sans Serif"), 8);
  if (QFontInfo(wanted).exactMatch()) return wanted;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  fallback.setStyleHint(QFont::SansSerif);
  fallback.setPointSize(8);
  return fallback;
}

}  // namespace skitterun
