#pragma once

#include <QIcon>
#include <QPixmap>

namespace skitterun {

// The pictures are drawn by art/draw_art.cpp and compiled in. White is see-through in the two
// pictures, so the window colour shows around the ants.

// Image1 of the main window: the ant seen from the side, cut to the 118 x 54 pixels it shows (the
// picture is 118 x 56).
QPixmap AntSidePicture();

// The help window's mascot: the helper ant's head from the front, 160 x 82.
QPixmap HelperAntPicture();

// The window icon: 32 x 32 in 16 colours.
QIcon WindowIcon();

}  // namespace skitterun
