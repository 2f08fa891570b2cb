// The suite runs without a display: Qt's offscreen platform serves the board's text and the window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The user's own brains folder, which the default lookup takes first, is an empty one of the
  // suite's: the brains of whoever runs the tests must not race in them.
  std::string dataHome = ::testing::TempDir() + "skitterun-data-XXXXXX";
  if (!mkdtemp(dataHome.data())) return 1;
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  std::filesystem::remove_all(dataHome);
  return status;
}
