// Draws the program's three pictures as vector art and writes them as PNGs:
//   ant_side.png    118 x 56  the ant seen from the side (main window), on white
//   helper_ant.png  160 x 82  the helper ant's head from the front (help window), on white
//   ant_icon.png     32 x 32  the window icon, 16 colours
//   icons/skitterun-N.png      the icon for the desktop's other sizes, N x N
// The PNGs are committed; run this only when the art changes:
//   cmake --build --preset default --target skitterun_draw_art
//   build/default/src/ui/skitterun_draw_art src/ui/art
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRadialGradient>
#include <QVector>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>

namespace {

const QColor Outline(40, 16, 8);
const QColor BodyDark(92, 36, 18);
const QColor BodyLight(190, 92, 48);
const QColor LegNear(58, 24, 12);
const QColor LegFar(120, 70, 50);

// A limb through `joints`, tapering from `from` to `to` pixels wide.
void Limb(QPainter& p, std::initializer_list<QPointF> joints, double from, double to,
          const QColor& colour) {
  const QVector<QPointF> points(joints);
  const int segments = static_cast<int>(points.size()) - 1;
  for (int i = 0; i < segments; ++i) {
    const double width = from + (to - from) * i / (segments > 1 ? segments - 1 : 1);
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(points[i], points[i + 1]);
  }
}

// A body segment lit from the upper left.
void Segment(QPainter& p, const QPainterPath& shape, const QPointF& light, double radius) {
  QRadialGradient shade(light, radius);
  shade.setColorAt(0.0, BodyLight);
  shade.setColorAt(1.0, BodyDark);
  p.setPen(QPen(Outline, 1.0));
  p.setBrush(shade);
  p.drawPath(shape);
}

void Glint(QPainter& p, const QPointF& at, double r) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 230));
  p.drawEllipse(at, r, r);
}

QImage WhiteCanvas(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// The ant from the side, facing right, in the 118 x 56 frame of the main window's picture. Each leg
// runs hip, knee, ankle, toe; the far legs step out of phase with the near ones.
struct TSideAnt {
  using TJoints = std::array<QPointF, 4>;
  std::array<TJoints, 3> farLegs{{{{{76, 29}, {90, 36}, {101, 49}, {107, 51}}},
                                  {{{69, 30}, {76, 39}, {76, 50}, {80, 52}}},
                                  {{{62, 30}, {56, 38}, {46, 49}, {41, 51}}}}};
  std::array<TJoints, 3> nearLegs{{{{{79, 30}, {88, 39}, {95, 50}, {101, 52}}},
                                   {{{71, 31}, {70, 41}, {64, 51}, {59, 52}}},
                                   {{{63, 31}, {50, 39}, {36, 50}, {30, 52}}}}};
  // An elbowed antenna: the long scape up from the head, then the funiculus forward and down.
  std::array<QPointF, 2> scape{{{98, 13}, {101, 3}}};
  TJoints funiculus{{{101, 3}, {108, 4}, {113, 8}, {115, 13}}};
  QPointF club{115.2, 14.2};
  QPainterPath gaster, petiole, thorax, head, jaw;

  TSideAnt() {
    gaster.moveTo(50, 24);  // raised a little at the back
    gaster.cubicTo(46, 10, 24, 8, 12, 16);
    gaster.cubicTo(2, 23, 4, 38, 16, 42);
    gaster.cubicTo(30, 47, 46, 40, 50, 30);
    gaster.closeSubpath();
    petiole.moveTo(49, 26);  // the waist with its node
    petiole.cubicTo(51, 18, 57, 18, 58, 25);
    petiole.lineTo(58, 30);
    petiole.cubicTo(55, 32, 51, 32, 49, 30);
    petiole.closeSubpath();
    thorax.moveTo(57, 27);  // humped at the front
    thorax.cubicTo(58, 20, 66, 21, 70, 22);
    thorax.cubicTo(74, 14, 84, 14, 86, 22);
    thorax.cubicTo(87, 27, 84, 31, 78, 32);
    thorax.cubicTo(70, 33, 62, 33, 57, 30);
    thorax.closeSubpath();
    head.moveTo(86, 22);
    head.cubicTo(86, 12, 98, 9, 103, 16);
    head.cubicTo(106, 21, 104, 28, 99, 30);
    head.cubicTo(93, 32, 87, 29, 86, 22);
    head.closeSubpath();
    jaw.moveTo(101, 25);
    jaw.cubicTo(106, 26, 110, 28, 111, 32);
    jaw.cubicTo(107, 31, 103, 30, 100, 29);
    jaw.closeSubpath();
  }
};

void Limb(QPainter& p, const TSideAnt::TJoints& j, double from, double to, const QColor& colour) {
  Limb(p, {j[0], j[1], j[2], j[3]}, from, to, colour);
}

QImage AntSide() {
  const TSideAnt ant;
  QImage image = WhiteCanvas(118, 56);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  for (const auto& leg : ant.farLegs) Limb(p, leg, 2.4, 1.2, LegFar);
  Segment(p, ant.gaster, {22, 18}, 34);
  // Faint bands where the plates of the gaster overlap.
  p.setPen(QPen(QColor(70, 26, 12, 90), 1.0));
  p.setBrush(Qt::NoBrush);
  for (const double x : {24.0, 34.0, 43.0}) {
    QPainterPath band;
    band.moveTo(x - 2, 13 + (x - 22) * 0.2);
    band.quadTo(x + 3, 27, x - 1, 41 - (x - 22) * 0.25);
    p.drawPath(band);
  }
  Segment(p, ant.petiole, {53, 21}, 8);
  Segment(p, ant.thorax, {76, 18}, 18);
  for (const auto& leg : ant.nearLegs) Limb(p, leg, 3.0, 1.4, LegNear);
  p.setPen(QPen(Outline, 1.0));
  p.setBrush(LegNear);
  p.drawPath(ant.jaw);
  Segment(p, ant.head, {94, 14}, 13);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 8, 4));
  p.drawEllipse(QPointF(97, 19), 3.2, 2.8);
  Glint(p, {96, 18}, 1.0);
  Limb(p, {ant.scape[0], ant.scape[1]}, 2.0, 2.0, LegNear);
  Limb(p, ant.funiculus, 1.8, 1.3, LegNear);
  p.setPen(Qt::NoPen);
  p.setBrush(LegNear);
  p.drawEllipse(ant.club, 1.7, 2.2);
  return image;
}

// The helper ant looks at you: head from the front, eyes wide, antennae spread.
QImage HelperAnt() {
  QImage image = WhiteCanvas(160, 82);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Antennae: scapes up and outward from between the eyes, funiculi bending out and down.
  for (const int side : {-1, 1}) {
    const auto x = [side](double dx) { return 80 + side * dx; };
    Limb(p, {{x(8), 37}, {x(18), 22}, {x(32), 9}}, 3.4, 3.0, LegNear);
    Limb(p, {{x(32), 9}, {x(46), 7}, {x(58), 10}, {x(67), 16}, {x(72), 22}}, 2.8, 2.0, LegNear);
    p.setPen(QPen(Outline, 1.0));
    p.setBrush(BodyDark);
    p.drawEllipse(QPointF(x(73), 24), 3.0, 4.0);
    p.drawEllipse(QPointF(x(32), 9), 2.4, 2.4);
  }

  // Mandibles, behind the lower edge of the head.
  for (const int side : {-1, 1}) {
    const auto x = [side](double dx) { return 80 + side * dx; };
    QPainterPath jaw;
    jaw.moveTo(x(16), 68);
    jaw.cubicTo(x(16), 76, x(8), 80, x(1), 79);
    jaw.cubicTo(x(5), 76, x(8), 72, x(7), 68);
    jaw.closeSubpath();
    p.setPen(QPen(Outline, 1.0));
    p.setBrush(LegNear);
    p.drawPath(jaw);
  }

  // Head: broad at the top, narrowing to the jaws.
  QPainterPath head;
  head.moveTo(80, 30);
  head.cubicTo(92, 26, 108, 28, 110, 42);
  head.cubicTo(112, 56, 100, 70, 88, 73);
  head.cubicTo(83, 74, 77, 74, 72, 73);
  head.cubicTo(60, 70, 48, 56, 50, 42);
  head.cubicTo(52, 28, 68, 26, 80, 30);
  head.closeSubpath();
  QRadialGradient shade(QPointF(72, 38), 40);
  shade.setColorAt(0.0, BodyLight);
  shade.setColorAt(1.0, BodyDark);
  p.setPen(QPen(Outline, 1.2));
  p.setBrush(shade);
  p.drawPath(head);

  // Compound eyes with a glint each.
  for (const int side : {-1, 1}) {
    const QPointF eye(80 + side * 21, 46);
    QRadialGradient dark(eye + QPointF(-2, -3), 9);
    dark.setColorAt(0.0, QColor(70, 60, 60));
    dark.setColorAt(1.0, QColor(12, 8, 8));
    p.setPen(QPen(Outline, 1.0));
    p.setBrush(dark);
    p.drawEllipse(eye, 7.5, 9.5);
    Glint(p, eye + QPointF(-2.5, -3.5), 2.2);
    Glint(p, eye + QPointF(2.5, 3.0), 0.9);
  }

  // Antenna sockets and a friendly clypeus.
  p.setPen(QPen(Outline, 1.0));
  p.setBrush(BodyDark);
  p.drawEllipse(QPointF(72, 37), 2.6, 2.2);
  p.drawEllipse(QPointF(88, 37), 2.6, 2.2);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Outline, 1.4, Qt::SolidLine, Qt::RoundCap));
  QPainterPath smile;
  smile.moveTo(72, 62);
  smile.quadTo(80, 68, 88, 62);
  p.drawPath(smile);
  return image;
}

// The icon keeps to the 16 colours of the classic palette: a smooth body shaded at its edges with
// the palette's grays, crisp one-pixel legs, and a border of wall blocks as on the board.
QImage Icon() {
  const QVector<QRgb> palette{
      qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
      qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
      qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
      qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
  const QColor gray(128, 128, 128);
  const QColor silver(192, 192, 192);
  QImage image = WhiteCanvas(32, 32);
  QPainter p(&image);
  for (int i = 0; i < 8; ++i) {
    for (const auto& [bx, by] :
         {std::pair{i, 0}, std::pair{i, 7}, std::pair{0, i}, std::pair{7, i}}) {
      p.fillRect(bx * 4, by * 4, 4, 4, gray);
      p.fillRect(bx * 4 + 1, by * 4 + 1, 2, 2, silver);
    }
  }

  // The field is rows and columns 4..27; the ant walks to the right across its middle.
  p.translate(4, 5);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(5.5, 11.5), 4.6, 3.6);   // gaster
  p.drawEllipse(QPointF(10.6, 11.6), 1.3, 1.3);  // petiole
  p.drawEllipse(QPointF(14.0, 11.3), 3.2, 2.0);  // thorax
  p.drawEllipse(QPointF(19.0, 10.3), 2.7, 2.5);  // head
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(Qt::black, 0));
  for (const auto& [hip, knee, foot] : {std::array<QPoint, 3>{{{15, 12}, {19, 14}, {21, 19}}},
                                        std::array<QPoint, 3>{{{13, 13}, {14, 16}, {12, 19}}},
                                        std::array<QPoint, 3>{{{11, 12}, {8, 15}, {4, 19}}}}) {
    p.drawLine(hip, knee);
    p.drawLine(knee, foot);
  }
  p.drawLine(21, 12, 23, 13);  // mandible
  p.drawLine(19, 8, 20, 4);    // antenna: scape
  p.drawLine(20, 4, 23, 6);    // and funiculus
  p.end();

  // Smoothing left shades between the palette's grays: take the nearest.
  for (int y = 4; y < 28; ++y) {
    for (int x = 4; x < 28; ++x) {
      const int level = qGray(image.pixel(x, y));
      const int shade = level < 64 ? 0 : level < 160 ? 128 : level < 224 ? 192 : 255;
      image.setPixel(x, y, qRgb(shade, shade, shade));
    }
  }
  return image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

// The desktop's icon sizes besides 32: its pixels stay square blocks, smoothed only when the size
// is not a multiple of 32.
QImage IconAt(const QImage& icon, int size) {
  const int blocks = (size + icon.width() - 1) / icon.width();
  const QImage crisp =
      icon.convertToFormat(QImage::Format_ARGB32)
          .scaled(icon.size() * blocks, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (crisp.width() == size) return crisp;
  return crisp.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool Write(const QImage& image, const QDir& folder, const char* name) {
  const QString path = folder.filePath(QString::fromLatin1(name));
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "could not write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  const QImage icon = Icon();
  bool ok = Write(AntSide(), folder, "ant_side.png") &
            Write(HelperAnt(), folder, "helper_ant.png") & Write(icon, folder, "ant_icon.png");
  folder.mkpath(QStringLiteral("icons"));
  for (const int size : {16, 22, 24, 48, 64, 128, 256}) {
    const std::string name = "icons/skitterun-" + std::to_string(size) + ".png";
    ok &= Write(IconAt(icon, size), folder, name.c_str());
  }
  return ok ? 0 : 1;
}
