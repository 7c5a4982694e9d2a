#pragma once
// The print component: lines of text on pages with the program's page
// layout. Each page has a header with the title on the left and
// "Seite: n von m" on the right, below it "Druckdatum: <date>. Zeit: <time>"
// in a 6-point font, and the footer "n/m". Lines longer than the page is wide
// are broken at the last blank that fits (or where they reach the edge).
// Lines and title are program text.
#include <QFont>
#include <QImage>
#include <string>
#include <vector>

class QPrinter;

namespace quill {

// Prints the lines; the number of pages printed (0 when the printer could
// not be started).
int Printlines(QPrinter& printer, const std::vector<std::string>& lines, const QFont& font, const std::string& title);
// Page `page` (from 1) as it would be printed on an A4 page, as a picture.
QImage Printpreview(const std::vector<std::string>& lines, const QFont& font, const std::string& title, int page);

}  // namespace quill
