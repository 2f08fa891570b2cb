#include "window_font.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace skitterun {

QFont WindowFont() {
  // Liberation Sans has the widths of the classic desktop faces, so captions fit their controls;
  // the wider default face would push "Optimal Density" off the window's edge.
  for (const char* family : {"MS Sans Serif", "Liberation Sans"}) {
    QFont wanted(QString::fromLatin1(family), 8);
    if (QFontInfo(wanted).family() == wanted.family()) return wanted;
  }
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  fallback.setStyleHint(QFont::SansSerif);
  fallback.setPointSize(8);
  return fallback;
}

}  // namespace skitterun
