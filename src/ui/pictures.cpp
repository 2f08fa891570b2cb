/*
 * Loads the compiled-in art and hands it out as pixmaps and an icon; the icon skips the step that
 * makes white see-through.
 */
#include "pictures.h"

#include <QImage>

#include "resources.h"

namespace skitterun {

namespace {

QImage Picture(const char* path) {
  LoadUiResources();
  return QImage(QString::fromLatin1(path));
}

QPixmap WhiteSeeThrough(const QImage& picture) {
  // ARGB32 gives each pixel 32 bits with alpha, so a row can be edited as QRgb; 254, 255, 255
  // would stay opaque.
  QImage image = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (row[x] == qRgb(255, 255, 255)) row[x] = qRgba(0, 0, 0, 0);
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

QPixmap AntSidePicture() {
  const QImage picture = Picture(":/art/ant_side.png");
  return WhiteSeeThrough(picture.copy(0, 0, picture.width(), 54));
}

QPixmap HelperAntPicture() {
  return WhiteSeeThrough(Picture(":/art/helper_ant.png"));
}

QIcon WindowIcon() {
  return QIcon(QPixmap::fromImage(Picture(":/art/ant_icon.png")));
}

}  // namespace skitterun
