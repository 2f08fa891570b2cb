/*
 * Lets the user look back over a race: one ant's figures, decisions and printed lines at a chosen
 * turn, with controls to pick the turn and the stop conditions. Data comes in through Show, which
 * writes a whole TInspection into the widgets; wishes go out through the callbacks, each of which
 * may be unset. The flag showing_ keeps the two directions apart: while Show fills the widgets,
 * their change signals are not taken for the user's. Requests for a turn all pass through AskTurn,
 * which holds them to the slider's range. Texts and lists are touched only where they changed,
 * because a scrub updates them at every step.
 */
#include "inspector_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "ui/fewest_chart.h"

namespace skitterun {

namespace {

// Indexed by slot - 1, as slots count from 1.
const char* const SlotColours[SlotCount] = {"Black", "Maroon", "Red", "Green", "Blue", "Fuchsia"};
// Indexed by the numeric value of TDirection, so the order here must follow that of the
// enumeration.
const char* const Headings[4] = {"North", "East", "South", "West"};

// A value past the four directions gives "?" instead of reading beyond the table.
QString Heading(TDirection heading) {
  const auto h = static_cast<std::size_t>(heading);
  return QString::fromLatin1(h < 4 ? Headings[h] : "?");
}

// The last digit picks the suffix except for 11 to 13: 1 gives "1st", 22 gives "22nd", but 12 and
// 111 give "12th" and "111th".
QString Ordinal(int n) {
  static const char* const Suffixes[] = {"th", "st", "nd", "rd"};
  const int last = n % 10;
  const bool teen = n % 100 >= 11 && n % 100 <= 13;
  // Index 0, "th", serves the teens and the last digits 0 and 4 to 9 alike.
  return QString::number(n) +
         QString::fromLatin1(Suffixes[!teen && last >= 1 && last <= 3 ? last : 0]);
}

// The fixed pitch and the missing line wrap keep the columns of DecisionLine under their header;
// the box for printed lines turns wrapping on again afterwards.
QPlainTextEdit* NewText(QWidget* parent) {
  auto* text = new QPlainTextEdit(parent);
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  return text;
}

// Replaces the text only when it changed, keeping the view at the end as a log's reader expects.
// The last line in view, from its start.
void ScrollToLastLine(QPlainTextEdit& edit) {
  edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
  // A long last line may have pulled the view sideways; this brings the line starts back.
  edit.horizontalScrollBar()->setValue(0);
}

// Moves the caret as well as the view. Stopping at the start of the line keeps the edit from
// scrolling right to follow a caret at the end of a long one.
void ShowLastLine(QPlainTextEdit& edit) {
  edit.moveCursor(QTextCursor::End);
  edit.moveCursor(QTextCursor::StartOfLine);
  ScrollToLastLine(edit);
}

void SetText(QPlainTextEdit& edit, const QString& text) {
  // Setting equal text again would drop the reader's selection and scroll position, so nothing is
  // done.
  if (edit.toPlainText() == text) return;
  edit.setPlainText(text);
  ShowLastLine(edit);
}

// One line for each fact, joined by line feeds without one at the end. The number of lines varies
// with the ant's state, and TLabelBox asks for a new layout just when that number changes. Long
// names are cut to a pixel width by `metrics`, so they can't widen the window.
QString FiguresText(const TInspection& in, const QFontMetrics& metrics) {
  if (!in.hasRace)
    return QStringLiteral("No race yet: generate or load a maze, or open a race record.");
  const TSlotFigures& f = in.figures;
  QStringList lines;
  lines << QStringLiteral("Brain: %1")
               .arg(in.name.isEmpty()
                        ? QStringLiteral("(not placed)")
                        : metrics.elidedText(in.name, Qt::ElideRight, TInspectorForm::NameWidth));
  // Cut in the middle, so that both the start of the path and the file name's ending stay
  // readable.
  lines << QStringLiteral("File: %1")
               .arg(in.file.isEmpty() ? QStringLiteral("(unknown)")
                                      : metrics.elidedText(in.file, Qt::ElideMiddle,
                                                           TInspectorForm::NameWidth * 3 / 2));
  QString taken = QStringLiteral("Turns taken: %1").arg(f.decisions);
  // An arrival of 0 means not home; the order is read only when there is an arrival.
  if (f.arrival != 0)
    taken += QStringLiteral(", home in turn %1, %2").arg(f.arrival).arg(Ordinal(f.order));
  lines << taken;
  lines << QStringLiteral(
               "Advances: %1   Turns: %2   Advances into a wall: %3   Invalid answers: %4")
               .arg(f.advances)
               .arg(f.turns)
               .arg(f.bumps)
               .arg(f.invalid);
  if (!f.fault.empty()) lines << QString::fromStdString(f.fault);
  // The first frames are enough to find the line; a debugger has the rest.
  constexpr std::size_t FramesShown = 6;
  for (std::size_t i = 0; i < f.frames.size() && i < FramesShown; ++i)
    lines << QStringLiteral("  #%1 %2").arg(i).arg(QString::fromStdString(f.frames[i]));
  // The order of these tests matters: a failed reset is reported before the plain "not placed",
  // and the position is read only for an ant that was placed.
  if (f.failedReset) {
    lines << QStringLiteral("Not placed: it sits out this race.");
  } else if (!f.placed) {
    lines << QStringLiteral("Not on the start line of this race yet.");
  } else if (f.ant.Finished) {
    lines << QStringLiteral("In the Winner's Lounge; its last block was (%1, %2).")
                 .arg(f.ant.X)
                 .arg(f.ant.Y);
  } else {
    lines << QStringLiteral("Block: (%1, %2), facing %3")
                 .arg(f.ant.X)
                 .arg(f.ant.Y)
                 .arg(Heading(f.ant.Direction));
    // `fewest` is empty when no way leads from the block to the exit, so it is tested before it is
    // read.
    lines << (in.fewest
                  ? QStringLiteral("Fewest advances from there to the exit: %1").arg(*in.fewest)
                  : QStringLiteral("Fewest advances from there to the exit: none, it is cut off"));
  }
  return lines.join(u'\n');
}

// The column widths are those DecisionLine pads to: 6 for the turn, 8 for the question and 6 for
// the answer, with two spaces between.
const QString DecisionsHeader = QStringLiteral("  turn  question  answer  block after");

QString DecisionLine(const TDecision& d) {
  // A positive width aligns right and a negative one left. A turn above 999999 is not cut; it
  // pushes its own row's other columns to the right.
  return QStringLiteral("%1  %2  %3  (%4, %5) %6")
      .arg(d.turn, 6)
      .arg(QString::fromLatin1(d.facingWall ? "wall" : "open"), -8)
      .arg(AnswerText(d.answer), -6)
      .arg(d.x)
      .arg(d.y)
      .arg(Heading(d.heading));
}

// The header is text block 0, so the decision at index i stands in block i + 1. ShowDecisions
// relies on this when it edits single lines. There is no line feed after the last row.
QString DecisionLines(const std::vector<TDecision>& decisions) {
  QString text = DecisionsHeader;
  for (const TDecision& d : decisions) text += u'\n' + DecisionLine(d);
  return text;
}

// The first of `decisions` at or after `turn`.
std::size_t FirstFrom(const std::vector<TDecision>& decisions, std::int32_t turn) {
  // A binary search, so the decisions must be in ascending order of turn. Gives the size of the
  // list when all of them are earlier, and 0 for an empty list.
  return static_cast<std::size_t>(
      std::partition_point(decisions.begin(), decisions.end(),
                           [turn](const TDecision& d) { return d.turn < turn; }) -
      decisions.begin());
}

// The cases are tried from the most special to the least: a record, a live race halted by a
// condition, a live race, and at last the past of a paused race.
QString StatusText(const TInspection& in, const QFontMetrics& metrics) {
  if (!in.hasRace) return QStringLiteral("Nothing to look back on yet.");
  const QString where = QStringLiteral("Turn %1 of %2").arg(in.shown).arg(in.last);
  QString text;
  if (in.record) {
    // Both values go into one arg call, so a record's name that happens to contain "%2" is not
    // itself filled in.
    text =
        QStringLiteral(
            "Race record %1. %2. No brain is called. Live, Generate Maze, Load Maze "
            "and the race controls go back to the window's own race.")
            .arg(metrics.elidedText(in.recordName, Qt::ElideMiddle, TInspectorForm::NameWidth / 2),
                 where);
  } else if (in.live && !in.stoppedBy.isEmpty()) {
    text = in.stoppedBy + QStringLiteral(" Run goes on from here.");
  } else if (in.live) {
    text = in.mazeName.isEmpty()
               ? QStringLiteral("Live: turn %1. The inspector follows the race.").arg(in.last)
               : QStringLiteral("Live: turn %1 on maze %2. The inspector follows the race.")
                     .arg(in.last)
                     .arg(in.mazeName);
  } else {
    text = QStringLiteral(
               "%1 of the race. The race is paused while the board shows the past: Run "
               "and Single Step take no turn until you press Live.")
               .arg(where);
    // Added only to the text for the past.
    if (in.held) text += QStringLiteral(" (A turn is waiting.)");
  }
  return in.playing ? QStringLiteral("Playing. ") + text : text;
}

}  // namespace

// A label whose changes of text lay out only itself, not the whole window, while it keeps its
// number of lines: a scrub changes the figures and the status on every step, and a window's
// layout asks a label for its size by laying its text out again.
class TLabelBox final : public QWidget {
 public:
  // The label is a plain child without a layout, so its own requests for a new size do not travel
  // up to the window.
  explicit TLabelBox(QWidget* parent) : QWidget(parent), label_(new QLabel(this)) {}
  QLabel* Label() const { return label_; }
  void SetText(const QString& text) {
    // An equal text leaves the label and any selection in it alone.
    if (label_->text() == text) return;
    label_->setText(text);
    const qsizetype lines = text.count(u'\n');
    // With the same number of lines the old size hints stay, even if a line grew longer. That is
    // what spares the window a layout on each step of a scrub.
    if (lines == lines_) return;
    lines_ = lines;
    Fit();
  }
  // The label's size, as it asks now.
  void Fit() {
    // The hints are stored here and sizeHint only hands them out, so the window's layout doesn't
    // make the label lay out its text again. Anything else that changes the label's size, such as
    // a new font, needs a call of Fit.
    hint_ = label_->sizeHint();
    minimumHint_ = label_->minimumSizeHint();
    updateGeometry();
  }
  QSize sizeHint() const override { return hint_; }
  QSize minimumSizeHint() const override { return minimumHint_; }

 protected:
  // With no layout in the box, the label must be given the box's area by hand.
  void resizeEvent(QResizeEvent*) override { label_->setGeometry(rect()); }

 private:
  QLabel* label_;
  // The line feeds in the text fitted last. No text has -1 of them, so the first change of text
  // always fits the box.
  qsizetype lines_ = -1;
  QSize hint_;
  QSize minimumHint_;
};

// Visible ASCII characters, 33 to 126, show as themselves and the rest as numbers: 65 gives "A",
// while a space gives "#32", which would otherwise look like an empty column.
QString AnswerText(std::uint8_t answer) {
  if (answer > 32 && answer < 127) return QString(QChar(answer));
  return QStringLiteral("#%1").arg(answer);
}

// Builds the widgets, lays them out, connects them and then fills them through Show. The widgets
// have this form or its stop box as parent, so Qt deletes them with it, and the lambdas that
// capture `this` don't outlive what they use.
TInspectorForm::TInspectorForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("Ant Inspector"));
  // Closing the main window ends the program, whether or not this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(620, 660);

  slotBox_ = new QComboBox(this);
  // Entry i stands for slot i + 1. The plain numbers are placeholders whose texts Show replaces.
  for (int slot = 1; slot <= SlotCount; ++slot) slotBox_->addItem(QString::number(slot));
  // Its entries hold the names cut short: the box need not be as wide as the widest.
  slotBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  slotBox_->setMinimumContentsLength(24);
  figuresBox_ = new TLabelBox(this);
  figures_ = figuresBox_->Label();
  figures_->setTextFormat(Qt::PlainText);  // brains' names and file names, however they look
  figures_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  decisions_ = NewText(this);
  decisions_->document()->setUndoRedoEnabled(false);  // edited line by line while scrubbing
  printed_ = NewText(this);
  // A brain's line may be long; it is read whole, not scrolled along.
  printed_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  printed_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);

  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setToolTip(
      QStringLiteral("The turn the board shows (Home, End and the arrow keys too)"));
  home_ = new QPushButton(QStringLiteral("Home"), this);
  back_ = new QPushButton(QStringLiteral("<"), this);
  back_->setToolTip(QStringLiteral("One turn back"));
  forward_ = new QPushButton(QStringLiteral(">"), this);
  forward_->setToolTip(QStringLiteral("One turn on"));
  end_ = new QPushButton(QStringLiteral("End"), this);
  play_ = new QPushButton(QStringLiteral("Play"), this);
  speed_ = new QComboBox(this);
  speed_->addItems({QStringLiteral("Fast"), QStringLiteral("Medium"), QStringLiteral("Slow")});
  speed_->setToolTip(QStringLiteral("The run speed Play plays at"));
  live_ = new QPushButton(QStringLiteral("Live"), this);
  live_->setToolTip(QStringLiteral("Back to the window's own race, as it is now"));
  marks_ = new QCheckBox(QStringLiteral("Show Marks"), this);
  marks_->setToolTip(
      QStringLiteral("What this brain draws on its canvas, over the board (the live race)"));
  goToTurn_ = new QLineEdit(this);
  goToTurn_->setPlaceholderText(QStringLiteral("go to turn"));
  goToTurn_->setToolTip(QStringLiteral("The turn to show: type it and press Enter"));
  goToTurn_->setValidator(new QIntValidator(0, std::numeric_limits<int>::max(), goToTurn_));
  // Wide enough for the ten digits of the largest int, with some room to spare.
  goToTurn_->setMaximumWidth(QFontMetrics(goToTurn_->font()).horizontalAdvance(u'0') * 12);
  BuildStopBox();
  chart_ = new TFewestChart(this);
  // The chart reports a turn like any other control; it gets its new line back through Show.
  chart_->onTurn = [this](std::int32_t turn) { AskTurn(turn); };
  statusBox_ = new TLabelBox(this);
  status_ = statusBox_->Label();
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Needs both label boxes to exist, so it comes after the second one is made.
  FitStatus();

  savePicture_ = new QPushButton(QStringLiteral("Save Picture\u2026"), this);
  savePicture_->setToolTip(QStringLiteral("The board as it shows now, as a PNG picture"));
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("Ant"), this));
  top->addWidget(slotBox_, 1);
  top->addWidget(marks_);
  top->addWidget(savePicture_);
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Last decisions"), this));
  left->addWidget(decisions_);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Printed by the brain"), this));
  right->addWidget(printed_);
  lists->addLayout(left, 3);
  lists->addLayout(right, 2);
  auto* history = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{home_, back_}) history->addWidget(w);
  history->addWidget(slider_, 1);
  for (QWidget* w :
       std::initializer_list<QWidget*>{forward_, end_, goToTurn_, play_, speed_, live_})
    history->addWidget(w);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(figuresBox_);
  layout->addWidget(stopBox_);
  layout->addWidget(chart_);
  layout->addLayout(lists, 1);
  layout->addLayout(history);
  layout->addWidget(statusBox_);
  for (QPushButton* b : {back_, forward_}) b->setFixedWidth(32);

  connect(slotBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Show sets the current entry too; without the test its own update would go out as a choice by
    // the user.
    if (!showing_ && onSlot) onSlot(index + 1);
  });
  connect(marks_, &QCheckBox::toggled, this, [this](bool shown) {
    if (!showing_ && onMarks) onMarks(shown);
  });
  // A drag moves the slider faster than a board is drawn: only the latest turn is asked for, once
  // the events before it are through.
  scrubTimer_ = new QTimer(this);
  // With an interval of 0 the timer fires once the waiting events are handled. If a drag passes
  // 10, 14 and 19 before that, only turn 19 is asked for.
  scrubTimer_->setSingleShot(true);
  scrubTimer_->setInterval(0);
  connect(scrubTimer_, &QTimer::timeout, this, [this] { AskPendingTurn(); });
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    if (showing_) return;
    // Keys and clicks beside the handle change the value without holding the slider down. They are
    // asked for at once, and an older turn still waiting is dropped so that it can't arrive
    // afterwards and move the board back.
    if (!slider_->isSliderDown()) {
      pendingTurn_.reset();
      AskTurn(value);
      return;
    }
    pendingTurn_ = value;
    if (!scrubTimer_->isActive()) scrubTimer_->start();
  });
  // The end of a drag doesn't wait for the timer. If the timer has already asked for the last
  // value, nothing is pending and nothing is sent.
  connect(slider_, &QSlider::sliderReleased, this, [this] { AskPendingTurn(); });
  connect(home_, &QPushButton::clicked, this, [this] { AskTurn(slider_->minimum()); });
  connect(end_, &QPushButton::clicked, this, [this] { AskTurn(slider_->maximum()); });
  // At turn 0 this gives -1, which AskTurn holds to 0.
  connect(back_, &QPushButton::clicked, this, [this] { AskTurn(slider_->value() - 1); });
  connect(forward_, &QPushButton::clicked, this, [this] { AskTurn(slider_->value() + 1); });
  connect(play_, &QPushButton::clicked, this, [this] {
    // The caption is the state: "Play" asks to start and "Pause" to stop. Show writes it, so the
    // caption and this comparison must use the same word.
    if (onPlay) onPlay(play_->text() == QStringLiteral("Play"));
  });
  connect(speed_, &QComboBox::currentIndexChanged, this, [this] {
    if (!showing_ && onSpeed) onSpeed(PlaySpeed());
  });
  connect(live_, &QPushButton::clicked, this, [this] {
    if (onLive) onLive();
  });
  connect(savePicture_, &QPushButton::clicked, this, [this] {
    if (onSavePicture) onSavePicture();
  });
  connect(goToTurn_, &QLineEdit::returnPressed, this, [this] {
    bool number = false;
    const int turn = goToTurn_->text().toInt(&number);
    // The field is emptied only after a valid number, so anything else stays there to be
    // corrected. A number past the end is not refused: 5000 in a race of 300 turns asks for turn
    // 300.
    if (!number) return;
    goToTurn_->clear();
    AskTurn(turn);
  });
  // The arrow keys, Home and End work on the slider from the start, without a click first.
  slider_->setFocus();
  // Puts every widget in its state for an empty inspection, so there is one path for filling the
  // window. The signals are connected by now, but showing_ keeps them from calling out.
  Show({});
}

// Builds the group of conditions and connects it. A change of any field sends the whole set, not
// the one field, so the receiver can replace what it holds.
void TInspectorForm::BuildStopBox() {
  stopBox_ = new QGroupBox(QStringLiteral("Stop when"), this);
  stopBox_->setToolTip(
      QStringLiteral("The race pauses after the turn in which any ant's condition is met"));
  const auto box = [this](const char* caption) {
    return new QCheckBox(QString::fromUtf8(caption), stopBox_);
  };
  const auto field = [this](int from, int to) {
    auto* spin = new QSpinBox(stopBox_);
    // Qt holds later values to this range as well: a turn of 0 passed to setValue shows as 1.
    spin->setRange(from, to);
    spin->setKeyboardTracking(false);  // asked once the number is whole
    return spin;
  };
  stopAtTurn_ = box("at turn");
  stopTurn_ = field(1, std::numeric_limits<int>::max());
  stopOnBlock_ = box("when the ant stands on block");
  // Negative numbers are needed for a brain's own coordinates, where blocks west or south of its
  // start block lie below 0.
  stopX_ = field(-MazeSize, MazeSize);
  stopY_ = field(-MazeSize, MazeSize);
  stopX_->setPrefix(QStringLiteral("x "));
  stopY_->setPrefix(QStringLiteral("y "));
  stopOwn_ = box("in its brain's own coordinates");
  stopOwn_->setToolTip(
      QStringLiteral("Its start block is (0, 0), x grows to the East and y to the North, as its "
                     "canvas has them"));
  stopIntoWall_ = box("on its next advance into a wall");
  stopInvalid_ = box("on its next invalid answer");
  stopAway_ = box("when its fewest advances to the exit grow");
  stopAway_->setToolTip(QStringLiteral("It walked away from the exit"));
  otherStops_ = new QLabel(stopBox_);
  auto* grid = new QGridLayout(stopBox_);
  auto* turnRow = new QHBoxLayout;
  turnRow->addWidget(stopAtTurn_);
  turnRow->addWidget(stopTurn_);
  turnRow->addStretch(1);
  auto* blockRow = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{stopOnBlock_, stopX_, stopY_, stopOwn_})
    blockRow->addWidget(w);
  blockRow->addStretch(1);
  grid->addLayout(turnRow, 0, 0);
  grid->addWidget(stopIntoWall_, 0, 1);
  grid->addLayout(blockRow, 1, 0, 1, 2);
  grid->addWidget(stopInvalid_, 2, 0);
  grid->addWidget(stopAway_, 2, 1);
  grid->addWidget(otherStops_, 3, 0, 1, 2);
  // Takes no argument, so the same lambda fits both the check boxes' bool signal and the spin
  // boxes' int signal.
  const auto changed = [this] {
    if (!showing_ && onStopWhen) onStopWhen(StopWhenAsSet());
  };
  for (QCheckBox* b : {stopAtTurn_, stopOnBlock_, stopOwn_, stopIntoWall_, stopInvalid_, stopAway_})
    connect(b, &QCheckBox::toggled, this, changed);
  for (QSpinBox* spin : {stopTurn_, stopX_, stopY_})
    connect(spin, &QSpinBox::valueChanged, this, changed);
}

// Numbers are read even where their box is unchecked, so a turn or block typed in is kept while
// its condition is off.
TStopWhen TInspectorForm::StopWhenAsSet() const {
  TStopWhen stop;
  stop.atTurn = stopAtTurn_->isChecked();
  stop.turn = stopTurn_->value();
  stop.onBlock = stopOnBlock_->isChecked();
  stop.x = stopX_->value();
  stop.y = stopY_->value();
  stop.ownCoordinates = stopOwn_->isChecked();
  stop.intoWall = stopIntoWall_->isChecked();
  stop.invalid = stopInvalid_->isChecked();
  stop.away = stopAway_->isChecked();
  return stop;
}

// Must run with showing_ set, as it does from Show. Each setter may emit a change, and the first
// would otherwise send out a set made half of new values and half of old ones.
void TInspectorForm::ShowStopWhen(const TInspection& in) {
  const TStopWhen& stop = in.stopWhen;
  stopAtTurn_->setChecked(stop.atTurn);
  stopTurn_->setValue(stop.turn);
  stopOnBlock_->setChecked(stop.onBlock);
  stopX_->setValue(stop.x);
  stopY_->setValue(stop.y);
  stopOwn_->setChecked(stop.ownCoordinates);
  stopIntoWall_->setChecked(stop.intoWall);
  stopInvalid_->setChecked(stop.invalid);
  stopAway_->setChecked(stop.away);
  otherStops_->setText(
      in.otherStops.isEmpty()
          ? QStringLiteral("No other ant has a condition on.")
          : QStringLiteral("Other ants with a condition on: %1.").arg(in.otherStops));
  // The conditions are the live race's: a record takes no turn.
  stopBox_->setEnabled(!in.record);
}

int TInspectorForm::PlaySpeed() const {
  // The list runs from fast to slow and the speed the other way: Fast gives 3, Medium 2 and Slow
  // 1.
  return 3 - speed_->currentIndex();
}

// The one place where onTurn is called. Buttons, chart and text field may ask for turns outside
// the race, and the slider's range, set by Show, brings them back to 0 or the last turn.
void TInspectorForm::AskTurn(std::int32_t turn) {
  if (showing_ || !onTurn) return;
  onTurn(std::clamp(turn, slider_->minimum(), slider_->maximum()));
}

void TInspectorForm::AskPendingTurn() {
  // On release the timer may still be running; stopped here, it doesn't fire for a turn already
  // asked for.
  scrubTimer_->stop();
  if (!pendingTurn_) return;
  const std::int32_t turn = *pendingTurn_;
  // Cleared before the call, because onTurn may lead straight back into this form through Show.
  pendingTurn_.reset();
  AskTurn(turn);
}

// Writes the whole inspection into the widgets and is the way the window changes its contents.
// There is no return between setting and clearing showing_; an early one would leave the controls
// mute.
void TInspectorForm::Show(const TInspection& in) {
  showing_ = true;
  const QFontMetrics metrics(font());
  for (int slot = 1; slot <= SlotCount; ++slot) {
    const QString& name = in.names[static_cast<std::size_t>(slot - 1)];
    QString entry =
        QStringLiteral("%1 %2").arg(slot).arg(QString::fromLatin1(SlotColours[slot - 1]));
    if (!name.isEmpty())
      entry += QStringLiteral(": ") + metrics.elidedText(name, Qt::ElideRight, NameWidth);
    // A scrub leaves the names as they are, so the entries are normally not set again.
    if (slotBox_->itemText(slot - 1) != entry) slotBox_->setItemText(slot - 1, entry);
    slotBox_->setItemData(slot - 1, name, Qt::ToolTipRole);  // the whole name
  }
  slotBox_->setCurrentIndex(in.slot - 1);
  figuresBox_->SetText(FiguresText(in, metrics));
  figures_->setToolTip(in.hasRace ? in.name + u'\n' + in.file : QString());  // both whole
  ShowDecisions(in.hasRace ? &in.decisions : nullptr);
  SetText(*printed_,
          in.hasPrinted ? in.printed.join(u'\n')
          : in.record ? QStringLiteral("(nothing logged yet; a race record keeps no printed lines)")
                      : QStringLiteral("(only brains in hosts pass their lines on)"));
  // The range comes before the value, since a slider holds its value to its range: going from a
  // race of 50 turns to turn 200 of 300 would otherwise stop at 50. Shrinking the range may itself
  // change the value, which showing_ keeps quiet.
  slider_->setRange(0, in.last);
  slider_->setValue(in.shown);
  // A page is a twentieth of the race, 15 turns of 300. Below 20 turns the division gives 0, which
  // would make the page keys do nothing, so it is at least 1.
  slider_->setPageStep(std::max(1, in.last / 20));
  slider_->setEnabled(in.hasRace);
  home_->setEnabled(in.hasRace && in.shown > 0);
  back_->setEnabled(in.hasRace && in.shown > 0);
  forward_->setEnabled(in.hasRace && in.shown < in.last);
  end_->setEnabled(in.hasRace && in.shown < in.last);
  play_->setEnabled(in.hasRace && (in.playing || in.last > 0));
  play_->setText(in.playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
  live_->setEnabled(!in.live);
  marks_->setChecked(in.marks);
  goToTurn_->setEnabled(in.hasRace);
  ShowStopWhen(in);
  // Without a race the chart gets null, its sign for nothing to show.
  chart_->Show(in.hasRace ? in.series : nullptr, in.slot, in.shown);
  statusBox_->SetText(StatusText(in, metrics));
  showing_ = false;
}

// Shows the decisions by the cheapest way that gives the right text: nothing if they are the same,
// an edit at both ends if the lists overlap, and the whole text anew otherwise. It relies on
// shownDecisions_ being a copy of what the text holds, so each path that changes the text updates
// that copy too.
void TInspectorForm::ShowDecisions(const std::vector<TDecision>* decisions) {
  if (!decisions) {
    shownDecisions_.reset();
    SetText(*decisions_, QString());
    return;
  }
  const std::vector<TDecision>& now = *decisions;
  if (shownDecisions_ && *shownDecisions_ == now) return;
  // A step of a scrub shifts the list by a line or so: only the lines that come and go are laid
  // out again, where the text holds the same decisions in the middle.
  if (shownDecisions_ && !shownDecisions_->empty() && !now.empty()) {
    // Finds the turns both lists cover. With 1 to 20 shown and 3 to 22 wanted, `from` is 3 and
    // `to` is 20; the old list keeps indices 2 to 19 and the new one 0 to 17, so 18 rows stay and
    // 4 change, two going and two coming.
    const std::vector<TDecision>& was = *shownDecisions_;
    const std::int32_t from = std::max(was.front().turn, now.front().turn);
    const std::int32_t to = std::min(was.back().turn, now.back().turn);
    const std::size_t wasFrom = FirstFrom(was, from), wasTo = FirstFrom(was, to + 1);
    const std::size_t nowFrom = FirstFrom(now, from), nowTo = FirstFrom(now, to + 1);
    const std::size_t kept = wasTo - wasFrom;
    const std::size_t changed = was.size() - kept + now.size() - kept;
    // Rows may stay only if both lists hold equal decisions there, not just the same turns:
    // another ant or race has other decisions in the same turns. Lists without a common turn fail
    // at the first test.
    if (from <= to && kept == nowTo - nowFrom && changed <= MaxLinesEdited &&
        std::equal(was.begin() + static_cast<std::ptrdiff_t>(wasFrom),
                   was.begin() + static_cast<std::ptrdiff_t>(wasTo),
                   now.begin() + static_cast<std::ptrdiff_t>(nowFrom))) {
      QTextDocument& document = *decisions_->document();
      QTextCursor cursor(&document);
      // Groups the removals and insertions into one change, so the document is laid out once at
      // the end instead of after each.
      cursor.beginEditBlock();
      // The lines after the kept ones, then those before them: the header is block 0.
      cursor.setPosition(document.findBlockByNumber(static_cast<int>(wasTo)).position());
      cursor.movePosition(QTextCursor::EndOfBlock);
      cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      QString after;
      // These rows follow a kept one, so each brings its line feed in front; the rows put before
      // the kept ones carry theirs behind.
      for (std::size_t i = nowTo; i < now.size(); ++i) after += u'\n' + DecisionLine(now[i]);
      cursor.insertText(after);
      // Selects from block 1, just under the header, to the start of the first kept row. In the
      // example that is block 3, so the rows of turns 1 and 2 go.
      cursor.setPosition(document.firstBlock().next().position());
      cursor.setPosition(document.findBlockByNumber(static_cast<int>(wasFrom) + 1).position(),
                         QTextCursor::KeepAnchor);
      cursor.removeSelectedText();
      QString before;
      for (std::size_t i = 0; i < nowFrom; ++i) before += DecisionLine(now[i]) + u'\n';
      cursor.insertText(before);
      cursor.endEditBlock();
      shownDecisions_ = now;
      ShowLastLine(*decisions_);
      return;
    }
  }
  SetText(*decisions_, DecisionLines(now));
  shownDecisions_ = now;
}

// Room for three lines, whatever the status says, so the controls above don't jump as its wording
// changes. The sizes stored in both boxes depend on the font, so they are taken anew here.
void TInspectorForm::FitStatus() {
  statusBox_->setFixedHeight(QFontMetrics(status_->font()).lineSpacing() * 3);
  statusBox_->Fit();
  figuresBox_->Fit();
}

void TInspectorForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // TLabelBox notices only a new number of lines; without this it would go on reporting sizes for
  // the old font.
  if (event->type() == QEvent::FontChange) FitStatus();
}

void TInspectorForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only laid out now: the last lines were out of view when the text was set before.
  QTimer::singleShot(0, this, [this] {
    ScrollToLastLine(*decisions_);
    ScrollToLastLine(*printed_);
  });
}

void TInspectorForm::closeEvent(QCloseEvent* event) {
  // Called before the base class accepts the event, so the form is still visible while the
  // callback runs.
  if (onClose) onClose();
  QWidget::closeEvent(event);
}

// show alone doesn't bring a window that is already open to the front or give it the keyboard.
void TInspectorForm::Raise() {
  show();
  raise();
  activateWindow();
}

void TInspectorForm::PlaceBeside(const QWidget& main) {
  const QScreen* screen = main.screen();
  if (!screen) return;
  // Its own frame is not known before it is shown: the main window's is the best guess.
  const QSize frame = main.frameGeometry().size() - main.geometry().size();
  // move places the outer corner of a window, frame included, so the sizes compared must include
  // the frame as well.
  move(InspectorPlace(main.frameGeometry(), size() + frame, screen->availableGeometry()));
}

// Places a window of `size` to the right of `main` if it fits on the screen, else to the left,
// else on the roomier side, where it overlaps `main`. QRect::right() and bottom() are the last
// pixel inside, hence the + 1 terms.
QPoint InspectorPlace(const QRect& main, const QSize& size, const QRect& screen) {
  const int right = main.right() + 1;
  const int left = main.left() - size.width();
  int x = 0;
  // With a screen 1920 wide and a window 620 wide, a main window over columns 100 to 899 gives 900
  // + 620 = 1520, which fits, so x is 900.
  if (right + size.width() <= screen.right() + 1) {
    x = right;
  } else if (left >= screen.left()) {
    // With the main window over columns 700 to 1699 the right side would need 2320, so the left
    // side is taken: 700 - 620 = 80.
    x = left;
  } else {
    // With the main window over 300 to 1499 neither side fits. 420 columns are free on the right
    // and 300 on the left, so x is the smaller of 1500 and 1920 - 620, which is 1300.
    const bool moreOnTheRight = screen.right() - main.right() >= main.left() - screen.left();
    x = moreOnTheRight ? std::min(right, screen.right() + 1 - size.width())
                       : std::max(left, screen.left());
    // For a window wider than the screen the left edge wins, and the overhang is on the right.
    x = std::max(x, screen.left());
  }
  // Level with the main window, moved up if the bottom would leave the screen. The top edge is
  // applied last, so a window taller than the screen still shows its title bar.
  const int y = std::max(screen.top(), std::min(main.top(), screen.bottom() + 1 - size.height()));
  return {x, y};
}

}  // namespace skitterun
