#pragma once
// Windows remember their size and position in a section of the settings
// file named after the window's object name ("Width", "Height", "Left", "Top").
// Left and Top are the position of the window's frame (title bar included),
// Width and Height the size of its client area.
class QWidget;
class QRect;
class QMargins;

namespace quill {

// Writes the four values; a hidden or minimised window writes nothing, so a
// window closed while it could not be seen keeps its last real placement.
void Savewindowplacement(QWidget* window);
// Reads them back (missing keys keep the current values) and clamps them to
// the visible area the window opens in: the screen for a window of its own,
// the work area of the frame for a child window.
void Restorewindowplacement(QWidget* window);

// Makes a small dialog at least as wide as its title needs beside the
// window manager's buttons, so the title is never cut off.
void Fittitle(QWidget* dialog);

// The frame a window manager usually draws (borders and a title bar), for
// a window whose own frame is not known yet.
QMargins Usualframe();
// The smallest size a restored window gets (smaller when the area is smaller).
inline constexpr int kMinimumWindowWidth = 200;
inline constexpr int kMinimumWindowHeight = 120;

// Where a window with this frame position and client size fits inside
// `area`: at least the minimum size, at most the area less the frame's
// margins around the client area, and moved so that the whole frame is inside.
QRect Fitplacement(int left, int top, int width, int height, const QRect& area, const QMargins& frame);

}  // namespace quill
