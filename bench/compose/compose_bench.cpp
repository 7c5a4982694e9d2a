// HTML to plain text as the text window shows it (Htmltotext, then
// Decodeentities) against Qt's HTML import (QTextDocumentFragment::fromHtml
// and toPlainText) on the same markup, plus word wrapping and quoting of large
// texts. Times per size with the time per megabyte, so linear growth shows as
// a flat column; the ratio is Qt's time divided by ours.
#include <QGuiApplication>
#include <QTextDocumentFragment>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "compose/mailroutines.h"
#include "platform/qtext.h"

using namespace quill;
using namespace quill::compose;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// A newsletter-like page: paragraphs, links, table cells, entities.
std::string Html(size_t bytes) {
  std::string out = "<html><head><title>Rundbrief</title></head><body>\r\n";
  int i = 0;
  while (out.size() < bytes) {
    out += "<p>Sehr geehrte Kundin, sehr geehrter Kunde,<br>unser Angebot Nr. " +
           std::to_string(i++) +
           " f&uuml;r Gr&ouml;&szlig;e &quot;XL&quot; kostet nur 12&nbsp;&euro; &amp; "
           "<a href=\"https://shop.example/a?b=1&amp;c=2\">hier bestellen</a>.</p>\r\n"
           "<table><tr><td>Artikel</td><td align=\"right\">&lt;neu&gt;</td></tr></table>\r\n";
  }
  return out + "</body></html>\r\n";
}

TLines Text(size_t bytes) {
  TLines lines;
  size_t n = 0;
  int i = 0;
  while (n < bytes) {
    std::string l = "> Das ist Zeile " + std::to_string(i++) +
                    " eines l\xE4ngeren Textes, der \"so wie er ist\" zitiert und auf die "
                    "eingestellte Zeilenbreite umbrochen werden muss, damit er lesbar bleibt.";
    n += l.size() + 2;
    lines.push_back(std::move(l));
    if (i % 7 == 0) lines.emplace_back();
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  std::printf("HTML to text (Htmltotext + Decodeentities) vs Qt QTextDocumentFragment\n");
  for (size_t size : {100u * 1024, 1024u * 1024, 4u * 1024 * 1024}) {
    const std::string html = Html(size);
    const double mb = static_cast<double>(html.size()) / (1024.0 * 1024.0);
    auto t0 = Clock::now();
    const std::string ours = Decodeentities(Htmltotext(html));
    auto t1 = Clock::now();
    const QString qt = QTextDocumentFragment::fromHtml(ToQ(html)).toPlainText();
    auto t2 = Clock::now();
    if (ours.find("Gr\xF6\xDF" "e \"XL\"") == std::string::npos || qt.isEmpty()) {
      std::fprintf(stderr, "falsches Ergebnis\n");
      return 1;
    }
    std::printf("%8.2f MB | ours %8.1f ms (%7.1f ms/MB) | Qt %8.1f ms (%7.1f ms/MB) | Qt/ours %6.1fx\n",
                mb, Ms(t0, t1), Ms(t0, t1) / mb, Ms(t1, t2), Ms(t1, t2) / mb,
                Ms(t1, t2) / Ms(t0, t1));
  }

  std::printf("Wrapatblanks to 78 columns and Quotereply-style quoting\n");
  for (size_t size : {1024u * 1024, 4u * 1024 * 1024, 16u * 1024 * 1024}) {
    TLines lines = Text(size);
    const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
    auto t0 = Clock::now();
    Wrapatblanks(lines, 78);
    for (std::string& l : lines)
      if (!l.empty()) l.insert(0, l[0] == '>' ? ">" : "> ");
    auto t1 = Clock::now();
    std::printf("%8.2f MB | %9zu lines | %8.1f ms (%6.1f ms/MB)\n", mb, lines.size(), Ms(t0, t1),
                Ms(t0, t1) / mb);
  }
  return 0;
}
