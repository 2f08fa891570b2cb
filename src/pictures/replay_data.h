#pragma once

// What the report page's player needs to draw a race as the window's board shows it, made by the
// window's own painters: the clean board as a picture (blocks, exit marker, the lounge and its
// caption), the sprites as pictures, the texts brains wrote as pictures, and the race as what was
// drawn turn by turn, so that the page only copies pixels and never draws a shape of its own.

#include <QImage>
#include <string>

#include "replay/race_record.h"

namespace skitterun {

// One race's data as a JSON object: the board, each turn's drawing and decisions, the canvases,
// the names, files and faults. Needs a QGuiApplication. Raises TRecordError naming `source` when
// the record's answers do not fit its maze.
std::string ReplayJson(const TRaceRecord& record, const std::string& source);

// The 24 sprites (six colours, four headings) as PNG data URIs in a JSON object: {"sprites":
// [[north, east, south, west] of slot 1, ...]}.
std::string PlayerAssetsJson();

// The image as a PNG data URI.
std::string PngDataUri(const QImage& image);

// How many answer lines a race may have for its replay to go into a page whole: past that the
// page would grow by megabytes for one race.
inline constexpr std::int32_t MostReplayTurns = 200000;

}  // namespace skitterun
