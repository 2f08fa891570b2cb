// The report page of a run as a reader gets it: its tables are the text summary's, it asks the
// network for nothing, a brain's markup shows as text, a merge makes the run's page, and its player
// shows the runner's snapshots pixel for pixel in headless Chromium.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>

#include "draw/scene_image.h"
#include "maze/maze_file.h"
#include "plugin/brain_library.h"
#include "replay/history.h"
#include "replay/race_record.h"
#include "runner/report_page.h"
#include "runner/runner_support.h"
#include "support/command_run.h"

namespace skitterun {
namespace {

using namespace test;

// The run all but one of these tests read: two mazes raced from every slot, with a brain that
// draws on its canvas and never gets home (slot 3 in race 1) and one that crashes at its tenth call
// (slot 4).
struct TReportedRun {
  TBrainFolder lineup;
  TBrainFolder out;
  TProgramRun run;
  std::string page;

  TReportedRun() {
    for (const auto& entry : std::filesystem::directory_iterator(LINEUP_DIR)) {
      if (entry.is_regular_file()) lineup.Copy(entry.path(), entry.path().filename().string());
    }
    lineup.Copy(TestBrain("Painter"), BrainFileName(3));
    lineup.Copy(TestBrain("Crasher"), BrainFileName(4));
    run = RunRunner({"--brains", lineup.Path().string(), "--generate", "2", "--seed", "3",
                     "--max-turns", "1500", "--rotate", "--record", (out / "records").string(),
                     "--report", (out / "report.html").string(), "--jobs", "2", "--quiet"},
                    out);
    page = FileText(out / "report.html");
  }
};

const TReportedRun& Reported() {
  static const auto run = std::make_unique<TReportedRun>();
  return *run;
}

// The pieces of `text` between `open` and `close`, in order.
std::vector<std::string> Between(const std::string& text, const std::string& open,
                                 const std::string& close) {
  std::vector<std::string> pieces;
  for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
    const std::size_t end = text.find(close, at + open.size());
    if (end == std::string::npos) break;
    pieces.push_back(text.substr(at + open.size(), end - at - open.size()));
    at = end + close.size();
  }
  return pieces;
}

std::string Unescaped(std::string text) {
  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at))
    text.erase(at, text.find('>', at) + 1 - at);
  for (const auto& [reference, character] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at = text.find(reference); at != std::string::npos;
         at = text.find(reference, at + character.size())) {
      text.replace(at, reference.size(), character);
    }
  }
  return text;
}

// The body rows of the page's table `id`, each row's cells joined by single spaces.
std::vector<std::string> TableRows(const std::string& page, const std::string& id) {
  const std::size_t start = page.find("id=\"" + id + "\"");
  const std::size_t body = page.find("<tbody>", start);
  const std::size_t end = page.find("</tbody>", body);
  if (start == std::string::npos || body == std::string::npos || end == std::string::npos)
    return {};
  std::vector<std::string> rows;
  const std::string inside = page.substr(body, end - body);
  for (const std::string& row : Between(inside, "<tr>", "</tr>")) {
    std::string line;
    // A cell's text follows the end of its opening tag.
    for (std::string cell : Between(row, "<t", "</t")) {
      cell.erase(0, cell.find('>') + 1);
      line += (line.empty() ? "" : " ") + Unescaped(cell);
    }
    rows.push_back(line);
  }
  return rows;
}

// The page between its results markers.
std::string Results(const std::string& page) {
  const std::size_t start = page.find(ResultsStart);
  const std::size_t end = page.find(ResultsEnd);
  if (start == std::string::npos || end == std::string::npos) return {};
  return page.substr(start, end - start);
}

TEST(RunnerReport, ThePagesTablesAreTheTextSummarysRowForRow) {
  const TReportedRun& r = Reported();
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  const std::vector<std::string> text = Lines(r.run.out);
  const auto following = [&](const std::string& heading, std::size_t rows) {
    std::vector<std::string> lines;
    const auto at = std::find_if(text.begin(), text.end(), [&](const std::string& line) {
      return line.starts_with(heading);
    });
    for (auto line = at + 2; at != text.end() && line < at + 2 + static_cast<long>(rows); ++line)
      lines.push_back(Squeezed(*line));
    return lines;
  };
  const std::vector<std::string> summary = TableRows(r.page, "summary-generated");
  ASSERT_EQ(summary.size(), 6u);
  EXPECT_EQ(summary, following("2 generated mazes", 6));
  EXPECT_NE(summary[2].find("Painter"), std::string::npos) << summary[2];
  const std::vector<std::string> pairs = TableRows(r.page, "head-to-head-generated");
  ASSERT_EQ(pairs.size(), 15u);
  EXPECT_EQ(pairs, following("head to head", 15));
  // Every pair both ways in the heat map, a row per brain.
  EXPECT_EQ(TableRows(r.page, "pairs-generated").size(), 6u);
  // The quartiles of each brain's turns, from the same arrivals as the table's median.
  EXPECT_EQ(TableRows(r.page, "spread-generated").size(), 6u);
  EXPECT_NE(r.page.find("faults</h2>"), std::string::npos);
  EXPECT_NE(r.page.find("Crashed at turn"), std::string::npos);
}

// Nothing on the page names anything outside it, and its policy lets it load nothing.
void ExpectAsksForNothing(const std::string& page) {
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);
  EXPECT_EQ(page.find("url("), std::string::npos);
  // Whatever names a resource is in the page itself.
  for (const char* attribute : {" src=\"", " href=\""}) {
    for (const std::string& target : Between(page, attribute, "\"")) {
      EXPECT_TRUE(target.starts_with("#") || target.starts_with("data:")) << target;
    }
  }
  EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
}

TEST(RunnerReport, ThePageAsksForNothingAndHoldsAllItShows) {
  const std::string& page = Reported().page;
  ExpectAsksForNothing(page);
  // The default races: race 1 has the crash, and each is said why.
  EXPECT_NE(page.find("data-replay=\"replay-1\""), std::string::npos);
  EXPECT_NE(page.find("the closest race"), std::string::npos);
  EXPECT_NE(page.find("a fault: "), std::string::npos);
  EXPECT_NE(page.find("20 races at most"), std::string::npos);
}

TEST(RunnerReport, ABrainsMarkupIsShownAsText) {
  const TBrainFolder lineup;
  lineup.FillSlots(SampleBrain("LeftHand"));
  lineup.Copy(TestBrain("Marker"), BrainFileName(2));
  const TBrainFolder out;
  const std::string open = (out / "open.MAZ").string();
  SaveMaze(MazeOf(OpenField()), open);
  const TProgramRun run = RunRunner({"--brains", lineup.Path().string(), "--maze", open, "--report",
                                     (out / "r.html").string(), "--max-turns", "50", "--quiet"},
                                    out);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = FileText(out / "r.html");
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;b&gt;&amp;amp&lt;/b&gt;"),
            std::string::npos);
  // In the player's data as in the tables: no "</script" ends its element early.
  EXPECT_NE(page.find("\\u003cscript>alert(1)\\u003c/script>"), std::string::npos);
  EXPECT_EQ(TableRows(page, "summary-files")[1].find("<script>alert(1)</script><b>&amp</b>"),
            std::string("2 Maroon.so ").size());
}

TEST(RunnerReport, AMergedRunsPageHasTheRunsResults) {
  const TReportedRun& r = Reported();
  const TBrainFolder out;
  const TProgramRun run =
      RunRunner({"--brains", r.lineup.Path().string(), "--generate", "2", "--seed", "3",
                 "--max-turns", "1500", "--rotate", "--format", "json", "--report",
                 (out / "run.html").string(), "--report-races", "none", "--jobs", "2", "--quiet"},
                out, {.stdoutFile = (out / "run.json").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const TProgramRun merge = RunRunner({"--merge", (out / "run.json").string(), "--report",
                                       (out / "merged.html").string(), "--quiet"},
                                      out);
  ASSERT_EQ(merge.status, 0) << merge.err;
  const std::string whole = FileText(out / "run.html");
  const std::string merged = FileText(out / "merged.html");
  ASSERT_FALSE(Results(whole).empty());
  EXPECT_EQ(Results(merged), Results(whole));
  // The run's own lines differ, and a merge has no answers to replay.
  EXPECT_NE(merged.find("merged from 1 file"), std::string::npos);
  EXPECT_NE(merged.find("no replay in this page"), std::string::npos);
  EXPECT_EQ(whole.find("<div class=\"player\""), std::string::npos);
}

// A league of three samples and a brain whose name is markup, over two densities, with its page.
struct TReportedLeague {
  TBrainFolder folder;
  TBrainFolder out;
  std::vector<std::string> league;
  TProgramRun run;
  std::string page;

  TReportedLeague() {
    for (const char* name : {"LeftHand", "RightHand", "Tremaux"})
      folder.Copy(SampleBrain(name), std::string(name) + ".so");
    folder.Copy(TestBrain("Marker"), "Marker.so");
    league = {
        "--league", folder.Path().string(), "--generate", "4",      "--seed", "5", "--density",
        "0,2",      "--max-turns",          "900",        "--jobs", "2"};
    std::vector<std::string> arguments = league;
    arguments.insert(arguments.end(), {"--report", (out / "league.html").string(), "--quiet"});
    run = RunRunner(arguments, out);
    page = FileText(out / "league.html");
  }
};

const TReportedLeague& League() {
  static const auto league = std::make_unique<TReportedLeague>();
  return *league;
}

// The text's table under its heading line (`heading` on the line above the column headings).
std::vector<std::string> TextTable(const std::string& text, const std::string& heading,
                                   std::size_t rows) {
  const std::vector<std::string> lines = Lines(text);
  const auto at = std::find(lines.begin(), lines.end(), heading);
  std::vector<std::string> table;
  for (auto line = at + 2;
       at != lines.end() && line < lines.end() && line < at + 2 + static_cast<long>(rows); ++line)
    table.push_back(Squeezed(*line));
  return table;
}

TEST(RunnerReport, ALeaguesPageHasTheTextsTablesRowForRow) {
  const TReportedLeague& l = League();
  ASSERT_EQ(l.run.status, 0) << l.run.err;
  const std::vector<std::string> lines = Lines(l.run.out);
  // The table follows a blank line after the run's lines; its heading is the rank line.
  const auto rank = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& line) { return line.starts_with("rank "); });
  ASSERT_NE(rank, lines.end()) << l.run.out;
  const std::vector<std::string> all = TableRows(l.page, "league-all");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all, TextTable(l.run.out, *(rank - 1), 4));
  for (const std::string density : {"0", "2"}) {
    const auto heading = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with("density " + density + " ");
    });
    ASSERT_NE(heading, lines.end()) << l.run.out;
    EXPECT_EQ(TableRows(l.page, "league-density-" + density), TextTable(l.run.out, *heading, 4));
  }
  // Overlapping ranks are marked as the text marks them, and said what the mark means.
  EXPECT_EQ(l.page.find("~ its interval overlaps the one above") != std::string::npos,
            l.run.out.find("~ its interval overlaps the one above") != std::string::npos);
  // Every pair both ways, each brain's turns and its worst courses, and the run's facts.
  EXPECT_EQ(TableRows(l.page, "league-pairs").size(), 4u);
  EXPECT_EQ(TableRows(l.page, "spread-league").size(), 4u);
  EXPECT_EQ(TableRows(l.page, "league-worst").size(), 4u * 3u);
  EXPECT_NE(l.page.find("<dt>seed</dt><dd>5 "), std::string::npos);
  EXPECT_NE(l.page.find("<dt>version</dt>"), std::string::npos);
  EXPECT_NE(l.page.find("<dt>date</dt>"), std::string::npos);
  EXPECT_NE(l.page.find("--league " + l.folder.Path().string()), std::string::npos);
  EXPECT_NE(l.page.find("this page has no replays"), std::string::npos);
  const auto sandbox = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("sandboxed: ");
  });
  ASSERT_NE(sandbox, lines.end()) << l.run.out;
  EXPECT_NE(l.page.find("<dt>sandboxed</dt><dd>" + sandbox->substr(11) + "</dd>"),
            std::string::npos)
      << *sandbox;
  ExpectAsksForNothing(l.page);
}

TEST(RunnerReport, ALeaguesBrainWithMarkupIsShownAsText) {
  const std::string& page = League().page;
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;b&gt;&amp;amp&lt;/b&gt;"),
            std::string::npos);
  EXPECT_NE(page.find("\\u003cscript>alert(1)\\u003c/script>"), std::string::npos);
  const std::vector<std::string> rows = TableRows(page, "league-all");
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string& row) {
    return row.find(" Marker.so <script>alert(1)</script><b>&amp</b> ") != std::string::npos;
  })) << ::testing::PrintToString(rows);
}

// Shards raced apart and merged make the page of the league raced at once, up to the run's lines.
TEST(RunnerReport, AMergedLeaguesPageIsTheLeaguesPage) {
  const TReportedLeague& l = League();
  const TBrainFolder out;
  std::vector<std::string> merge{"--merge"};
  for (const std::string shard : {"1/2", "2/2"}) {
    std::vector<std::string> arguments = l.league;
    arguments.insert(arguments.end(), {"--shard", shard, "--format", "json", "--quiet"});
    const std::string file = (out / ("shard-" + shard.substr(0, 1) + ".json")).string();
    const TProgramRun run = RunRunner(arguments, out, {.stdoutFile = file});
    ASSERT_EQ(run.status, 0) << run.err;
    merge.push_back(file);
  }
  merge.insert(merge.end(), {"--report", (out / "merged.html").string(), "--quiet"});
  const TProgramRun merged = RunRunner(merge, out);
  ASSERT_EQ(merged.status, 0) << merged.err;
  const std::string page = FileText(out / "merged.html");
  ASSERT_FALSE(Results(l.page).empty());
  EXPECT_EQ(Results(page), Results(l.page));
  EXPECT_NE(page.find("merged 2 files"), std::string::npos);
}

TEST(RunnerReport, AReplayPageOfWhatIsNoRecordSaysWhyAndWritesNothing) {
  const TBrainFolder out;
  out.Write("race-1.skrace", "skitterun race record 2\nrace one\n");
  const TProgramRun run = RunRunner(
      {"--replay-page", (out / "race-1.skrace").string(), (out / "race-1.html").string()}, out);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("race-1.skrace"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(out / "race-1.html"));
}

// Headless Chromium, or none when it is not installed.
std::string Chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

// The page at `fragment` as headless Chromium shows it at a device pixel ratio of 1, the player's
// board alone at its corner; the network is out of reach.
QImage Shown(const std::filesystem::path& page, const std::string& fragment,
             const TBrainFolder& scratch) {
  const std::filesystem::path shot = scratch / "shot.png";
  std::filesystem::remove(shot);
  const TCommandRun run = RunCommand(
      Chromium(),
      {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
       "--user-data-dir=" + (scratch / "profile").string(), "--force-device-scale-factor=1",
       "--force-color-profile=srgb", "--hide-scrollbars", "--window-size=400,415",
       "--virtual-time-budget=20000", "--proxy-server=127.0.0.1:9",
       "--host-resolver-rules=MAP * ~NOTFOUND", "--screenshot=" + shot.string(),
       "file://" + std::filesystem::absolute(page).string() + "#" + fragment});
  EXPECT_EQ(run.status, 0) << run.err;
  return QImage(QString::fromStdString(shot.string())).convertToFormat(QImage::Format_RGB32);
}

// Where two boards first differ, or empty when they are the same.
std::string Difference(const QImage& shown, const QImage& expected) {
  if (shown.size() != expected.size()) {
    return "size " + std::to_string(shown.width()) + "x" + std::to_string(shown.height());
  }
  int count = 0;
  std::string first;
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      if (shown.pixel(x, y) == expected.pixel(x, y)) continue;
      if (count++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                QColor(shown.pixel(x, y)).name().toStdString() + ", not " +
                QColor(expected.pixel(x, y)).name().toStdString();
    }
  }
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first " + first;
}

TEST(RunnerReport, ThePlayersBoardIsTheRunnersSnapshotPixelForPixel) {
  if (Chromium().empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it): the "
                    "player's pixels are not checked";
  }
  const TReportedRun& r = Reported();
  ASSERT_EQ(r.run.status, 0) << r.run.err;
  const TRaceRecord record = ReadRaceRecord((r.out / "records" / "race-1.skrace").string());
  ASSERT_FALSE(record.faults.empty());
  const std::int32_t fault = record.faults.front().turn;
  const auto last = static_cast<std::int32_t>(record.turns.size());
  ASSERT_GT(last, fault);
  const TBrainFolder scratch;
  for (const std::int32_t turn : {0, 1, fault - 1, fault, fault + 1, 60, last}) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    const std::filesystem::path snapshot = scratch / "snapshot.png";
    const TProgramRun snap = RunRunner(
        {"--brains", r.lineup.Path().string(), "--generate", "2", "--seed", "3", "--max-turns",
         "1500", "--rotate", "--shard", "1/12", "--snapshot", snapshot.string(), "--snapshot-at",
         "1:" + std::to_string(turn), "--trails", "--jobs", "2", "--quiet"},
        scratch);
    ASSERT_EQ(snap.status, 0) << snap.err;
    const QImage expected =
        QImage(QString::fromStdString(snapshot.string())).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(
        Difference(Shown(r.out / "report.html",
                         "race=1&turn=" + std::to_string(turn) + "&trails=1&view=board", scratch),
                   expected),
        "");
  }
  // With the painter's marks on, the window's board of the record under the same ants, which is
  // the runner's snapshot with those marks.
  const auto history = TRaceHistory::FromRecord(record, "race 1");
  TSceneRenderer renderer;
  for (const std::int32_t turn : {0, fault, last}) {
    SCOPED_TRACE("marks at turn " + std::to_string(turn));
    const TCanvasPicture picture = CanvasAt(record.canvas, 3, turn);
    ASSERT_FALSE(picture.Empty());
    const TCanvasLayer layer{&picture, history->Maze().StartX() + 2, history->Maze().StartY()};
    const QImage expected =
        renderer.Render(history->Maze(), history->MomentAt(turn).scene, true, &layer);
    const QImage shown =
        Shown(r.out / "report.html",
              "race=1&turn=" + std::to_string(turn) + "&trails=1&marks=3&view=board", scratch);
    EXPECT_EQ(Difference(shown, expected), "");
    // And the runner's snapshot with the same marks.
    const std::filesystem::path snapshot = scratch / "marks.png";
    const TProgramRun snap = RunRunner({"--brains",
                                        r.lineup.Path().string(),
                                        "--generate",
                                        "2",
                                        "--seed",
                                        "3",
                                        "--max-turns",
                                        "1500",
                                        "--rotate",
                                        "--shard",
                                        "1/12",
                                        "--snapshot",
                                        snapshot.string(),
                                        "--snapshot-at",
                                        "1:" + std::to_string(turn),
                                        "--trails",
                                        "--marks",
                                        "3",
                                        "--jobs",
                                        "2",
                                        "--quiet"},
                                       scratch);
    ASSERT_EQ(snap.status, 0) << snap.err;
    EXPECT_EQ(Difference(shown, QImage(QString::fromStdString(snapshot.string()))
                                    .convertToFormat(QImage::Format_RGB32)),
              "");
  }
  // One record's own page plays it the same.
  const TProgramRun page =
      RunRunner({"--replay-page", (r.out / "records" / "race-1.skrace").string(),
                 (scratch / "race-1.html").string()},
                scratch);
  ASSERT_EQ(page.status, 0) << page.err;
  const TCanvasPicture picture = CanvasAt(record.canvas, 3, fault);
  const TCanvasLayer layer{&picture, history->Maze().StartX() + 2, history->Maze().StartY()};
  EXPECT_EQ(
      Difference(Shown(scratch / "race-1.html",
                       "race=1&turn=" + std::to_string(fault) + "&marks=3&view=board", scratch),
                 renderer.Render(history->Maze(), history->MomentAt(fault).scene, false, &layer)),
      "");
}

}  // namespace
}  // namespace skitterun
