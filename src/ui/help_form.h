#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <string_view>

class QScrollArea;
class QTextEdit;

namespace skitterun {

// The guide is one text of fixed lines; each topic button scrolls its section's heading to the top
// line, so the headings must stay on these lines (1-based) when the guide is edited.
struct TGuideSection {
  std::string_view heading;
  int line;
};
inline constexpr std::array<TGuideSection, 7> GuideSections{{
    {"Quick Test", 1},
    {"Purpose", 45},
    {"Interface", 110},
    {"Controls", 147},
    {"Sample Code", 254},
    {"Neural Network Ants", 409},
    {"UnInstalling Skitterun", 489},
}};
inline constexpr int GuideLinePixels = 13;

// The guide as compiled in: 512 lines, each ended by a line feed.
QString GuideText();

// HelpForm: the user guide in a scroll box with a column of topic buttons. Created hidden at the
// first "Help" and only ever hidden again, never closed, so it keeps its scroll position.
//
//   +--------------------------------------------------------------+  586 x 392
//   | mascot       | HelpScroller (170, 3), 414 x 388               |
//   | "name"       |   HelpMemo: 512 lines of 13 px = 6656 px,      |
//   | the helper   |   inside 6728 px of content: scroll positions  |
//   | Pick a topic |   0..6344 (6728 less the 384 px visible)       |
//   | [7 topics]   |                                                |
//   |  [Exit Help] |                                                |
//   +--------------------------------------------------------------+
class THelpForm final : public QWidget {
 public:
  explicit THelpForm(QWidget* parent = nullptr);

  // "Help" on the main window: visible and in front; neither window blocks the other.
  void Show();

  // The topic buttons: each puts its section's heading on the top line of the scroll box.
  void QuickTestClick();
  void PurposeClick();
  void InterfaceHelpClick();
  void ControlsClick();
  void SampleCodeClick();
  void NeuralClick();
  void UnInstallClick();
  // "Exit Help".
  void Button5Click();

 private:
  void ScrollToSection(std::size_t section);

  QScrollArea* helpScroller_;
  QTextEdit* helpMemo_;
};

}  // namespace skitterun
