// Until the board and the main window exist, the program shows the generated maze as the text the
// maze file holds, so the build, the generator and the start-up path can be tried end to end.
#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "maze/maze_file.h"
#include "maze/maze_generator.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Skitterun Brain Laboratory");

  skitterun::TMaze maze;
  skitterun::TRandom random;
  skitterun::TDensitySetting density;

  QWidget window;
  window.setWindowTitle("Skitterun Brain Laboratory (preview)");
  auto* text = new QPlainTextEdit;
  text->setReadOnly(true);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setMinimumSize(480, 640);
  auto* label = new QLabel;
  auto* generate = new QPushButton("Generate Maze");
  auto* row = new QHBoxLayout;
  row->addWidget(generate);
  row->addWidget(label, 1);
  auto* layout = new QVBoxLayout(&window);
  layout->addLayout(row);
  layout->addWidget(text);

  const auto regenerate = [&] {
    skitterun::GenerateMaze(maze, random, density.DensityWalls());
    std::string shown = skitterun::FormatMaze(maze.Grid());
    std::erase(shown, '\r');
    text->setPlainText(QString::fromLatin1(shown.data(), static_cast<qsizetype>(shown.size())));
    label->setText(QString::fromLatin1(density.DensityLabel().data(),
                                       static_cast<qsizetype>(density.DensityLabel().size())));
  };
  QObject::connect(generate, &QPushButton::clicked, regenerate);
  regenerate();

  window.show();
  return QApplication::exec();
}
