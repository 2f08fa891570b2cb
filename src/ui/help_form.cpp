#include "help_form.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QWheelEvent>

#include "pictures.h"
#include "resources.h"
#include "window_font.h"

namespace skitterun {

namespace {

// The scroll box shows 384 of its 388 pixels inside a 2-pixel border; the memo is just tall enough
// for the last heading to reach the top line.
constexpr int VisiblePixels = 384;
constexpr int MemoHeight = VisiblePixels + GuideLinePixels * (GuideSections.back().line - 1);
constexpr int TextIndent = 3;

// The topic buttons in the order of the guide's sections, 29 pixels apart.
struct TTopicButton {
  const char* name;
  void (THelpForm::*click)();
};
constexpr std::array<TTopicButton, GuideSections.size()> TopicButtons{{
    {"QuickTest", &THelpForm::QuickTestClick},
    {"Purpose", &THelpForm::PurposeClick},
    {"InterfaceHelp", &THelpForm::InterfaceHelpClick},
    {"Controls", &THelpForm::ControlsClick},
    {"SampleCode", &THelpForm::SampleCodeClick},
    {"Neural", &THelpForm::NeuralClick},
    {"UnInstall", &THelpForm::UnInstallClick},
}};

QString Latin(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Read-only and selectable; as tall as the guide, so it never scrolls itself: the scroll box
// moves it.
class THelpMemo final : public QTextEdit {
 public:
  explicit THelpMemo(QWidget* parent) : QTextEdit(parent) {
    setObjectName(QStringLiteral("HelpMemo"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(MemoHeight);
    document()->setDocumentMargin(0);

    QString text = GuideText();
    text.chop(1);  // the last line's line feed would start an empty line 513
    setPlainText(text);
    // The topic positions count rows, so every line is exactly one row whatever the font.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    QTextBlockFormat row;
    row.setLineHeight(GuideLinePixels, QTextBlockFormat::FixedHeight);
    row.setLeftMargin(TextIndent);
    all.mergeBlockFormat(row);
    // Lines indented by four spaces are code, commands and tables: they keep their columns.
    QTextCharFormat fixedPitch;
    fixedPitch.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    fixedPitch.setFontFixedPitch(true);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      if (block.text().startsWith(QLatin1String("    "))) Format(block, fixedPitch);
    }
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (const TGuideSection& section : GuideSections) {
      Format(document()->findBlockByNumber(section.line - 1), bold);
    }
  }

 protected:
  // The wheel turns the scroll box (its viewport is the memo's parent).
  void wheelEvent(QWheelEvent* event) override {
    QCoreApplication::sendEvent(parentWidget(), event);
  }

 private:
  static void Format(const QTextBlock& block, const QTextCharFormat& format) {
    QTextCursor line(block);
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    line.mergeCharFormat(format);
  }
};

QLabel* Label(QWidget* parent, const char* name, int x, int y, const QString& caption) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name));
  label->move(x, y);
  label->adjustSize();
  return label;
}

}  // namespace

QString GuideText() {
  LoadUiResources();
  QFile file(QStringLiteral(":/help/guide.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};  // only if the build left it out; tested
  return QString::fromUtf8(file.readAll());
}

THelpForm::THelpForm(QWidget* parent)
    // A title bar without buttons: the window is left only by "Exit Help".
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("Help..."));
  setFont(WindowFont());
  setFixedSize(586, 392);
  move(22, 15);
  // Left open, it must not keep the program running once the main window closes.
  setAttribute(Qt::WA_QuitOnClose, false);

  auto* image1 = new QLabel(this);
  image1->setObjectName(QStringLiteral("Image1"));
  image1->setGeometry(4, 5, 157, 84);
  image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  image1->setPixmap(HelperAntPicture());
  Label(this, "Label1", 62, 92, QStringLiteral("\"Formica\""));
  Label(this, "Label2", 54, 104, QStringLiteral("the helper ant"));
  Label(this, "Label3", 6, 134, QStringLiteral("Pick a topic..."));

  std::array<QPushButton*, TopicButtons.size()> topics{};
  for (std::size_t i = 0; i < TopicButtons.size(); ++i) {
    topics[i] = new QPushButton(Latin(GuideSections[i].heading), this);
    topics[i]->setObjectName(QLatin1String(TopicButtons[i].name));
    topics[i]->setGeometry(16, 158 + 29 * static_cast<int>(i), 137, 24);
    connect(topics[i], &QPushButton::clicked, this, TopicButtons[i].click);
  }
  auto* button5 = new QPushButton(QStringLiteral("Exit Help"), this);
  button5->setObjectName(QStringLiteral("Button5"));
  button5->setGeometry(90, 364, 75, 25);
  connect(button5, &QPushButton::clicked, this, &THelpForm::Button5Click);

  helpScroller_ = new QScrollArea(this);
  helpScroller_->setObjectName(QStringLiteral("HelpScroller"));
  helpScroller_->setGeometry(170, 3, 414, 388);
  helpScroller_->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  helpScroller_->setFocusPolicy(Qt::NoFocus);
  helpScroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  helpScroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  helpScroller_->verticalScrollBar()->setTracking(true);
  helpScroller_->verticalScrollBar()->setSingleStep(GuideLinePixels);
  // Resizable so the memo takes the visible width exactly (no sideways scrolling); its height is
  // fixed, which fixes the scroll range.
  helpScroller_->setWidgetResizable(true);
  helpMemo_ = new THelpMemo(helpScroller_);
  helpScroller_->setWidget(helpMemo_);
  // Keyboard selection in the memo moves its caret; keep the caret's row in view (the row, not the
  // caret, whose height follows the font).
  connect(helpMemo_, &QTextEdit::cursorPositionChanged, this, [this] {
    const QTextBlock line = helpMemo_->textCursor().block();
    const int top =
        static_cast<int>(helpMemo_->document()->documentLayout()->blockBoundingRect(line).top());
    constexpr int half = (GuideLinePixels + 1) / 2;
    helpScroller_->ensureVisible(0, top + half, 0, half);
  });

  const std::array<QWidget*, 9> tabOrder{topics[0], topics[1], topics[2], topics[6], button5,
                                         helpMemo_, topics[5], topics[4], topics[3]};
  for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  topics[0]->setFocus();
}

void THelpForm::Show() {
  show();
  raise();
  activateWindow();
}

void THelpForm::QuickTestClick() {
  ScrollToSection(0);
}
void THelpForm::PurposeClick() {
  ScrollToSection(1);
}
void THelpForm::InterfaceHelpClick() {
  ScrollToSection(2);
}
void THelpForm::ControlsClick() {
  ScrollToSection(3);
}
void THelpForm::SampleCodeClick() {
  ScrollToSection(4);
}
void THelpForm::NeuralClick() {
  ScrollToSection(5);
}
void THelpForm::UnInstallClick() {
  ScrollToSection(6);
}

void THelpForm::Button5Click() {
  hide();
}

void THelpForm::ScrollToSection(std::size_t section) {
  helpScroller_->verticalScrollBar()->setValue(GuideLinePixels *
                                               (GuideSections.at(section).line - 1));
}

}  // namespace skitterun
