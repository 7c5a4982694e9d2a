#pragma once
// Windows remember their size and position in a section of the settings
// file named after the window's object name ("Width", "Height", "Left", "Top").
class QWidget;

namespace quill {

// Writes the four values as they are.
void Savewindowplacement(QWidget* window);
// Reads them back clamped to the screen; missing keys keep the current values.
void Restorewindowplacement(QWidget* window);

}  // namespace quill
