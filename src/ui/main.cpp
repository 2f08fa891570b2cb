// Until the main window exists, the program is a preview of the board: generate a maze and watch it
// carved on the live surface, then shown on the board image with its exit marker.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/board_widgets.h"
#include "draw/board_painter.h"
#include "maze/maze_generator.h"

int main(int argc, char* argv[]) {
  using namespace skitterun;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Skitterun Brain Laboratory");

  QWidget window;
  window.setWindowTitle("Skitterun Brain Laboratory (board preview)");

  auto* panel = new QFrame;
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Raised);
  panel->setAutoFillBackground(true);
  panel->setPalette(QPalette(Qt::white));
  panel->setFixedSize(410, 425);
  auto* mazeBox = new TBoardImageWidget(panel);
  auto* realTimePaint = new TLiveSurfaceWidget(panel);
  mazeBox->move(5, 5);
  realTimePaint->move(5, 5);

  TMaze maze;
  TRandom random;
  TDensitySetting density;
  TBoardPainter painter(maze, *mazeBox, *realTimePaint);
  maze.SetPainter(painter);

  auto* generate = new QPushButton("Generate Maze");
  auto* label = new QLabel(QString::fromLatin1(density.DensityLabel().data(),
                                               static_cast<qsizetype>(density.DensityLabel().size())));
  auto* row = new QHBoxLayout;
  row->addWidget(generate);
  row->addWidget(label, 1);
  auto* layout = new QVBoxLayout(&window);
  layout->addLayout(row);
  layout->addWidget(panel);

  QObject::connect(generate, &QPushButton::clicked, [&] {
    generate->setEnabled(false);
    GenerateMaze(maze, random, density.DensityWalls());
    painter.DrawExitMarker();
    generate->setEnabled(true);
  });

  window.show();
  return QApplication::exec();
}
