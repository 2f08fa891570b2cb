#pragma once

#include <QFont>

namespace skitterun {

// The windows' font: "MS Sans Serif" at 8 points where it exists, else Liberation Sans, else the
// system's sans-serif face, at 8 points, so that text still fits the windows' fixed pixel layout.
QFont WindowFont();

}  // namespace skitterun
