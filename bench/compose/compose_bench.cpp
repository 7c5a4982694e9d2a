// HTML to plain text as the text window shows it (Htmltotext, then
// Decodeentities) against Qt's HTML import (QTextDocumentFragment::fromHtml
// and toPlainText) on the same markup, plus word wrapping and quoting of large
// texts. Times per size with the time per megabyte, so linear growth shows as
// a flat column. The two sides do not do the same work: Qt builds a whole
// text document (styles, blocks, table cells) before it gives the text, ours
// only strips markup and decodes entities; the ratio (Qt's time divided by
// ours, min / median / max of rounds in both orders) says what the window
// saves, not that the same thing was done faster. Both outputs must hold
// every paragraph's text with its entities decoded, and wrapping must keep
// every character within the width; anything else fails the run.
#include <QGuiApplication>
#include <QTextDocumentFragment>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "benchharness.h"
#include "compose/mailroutines.h"
#include "platform/qtext.h"

using namespace quill;
using namespace quill::compose;
using Clock = std::chrono::steady_clock;

namespace {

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

// How many times `needle` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

std::string NonBlank(const TLines& lines) {
  std::string s;
  for (const std::string& l : lines)
    for (char c : l)
      if (c != ' ') s += c;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quill::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Verdict verdict;

  std::printf("HTML to text (Htmltotext + Decodeentities) vs Qt QTextDocumentFragment, 4 rounds alternating\n");
  for (size_t size : {100u * 1024, 1024u * 1024, 4u * 1024 * 1024}) {
    const std::string html = Html(size);
    const size_t paragraphs = Occurrences(html, "<p>");
    const double mb = static_cast<double>(html.size()) / (1024.0 * 1024.0);
    std::string ours, qt;
    const Rounds r = Alternate(
        4, [&] { return Seconds([&] { ours = Decodeentities(Htmltotext(html)); }); },
        [&] { return Seconds([&] { qt = FromQ(QTextDocumentFragment::fromHtml(ToQ(html)).toPlainText()); }); });
    // Every paragraph, with its number, umlauts and quotes. Our entity table
    // has no euro sign, so "&euro;" stays as it is; Qt gives the sign.
    const std::string phrase = "Gr\xF6\xDF" "e \"XL\" kostet nur 12";
    bool ours_ok = Occurrences(ours, phrase) == paragraphs && Occurrences(ours, "12 &euro; & hier") == paragraphs &&
                   Occurrences(ours, "<neu>") == paragraphs;
    bool qt_ok = Occurrences(qt, phrase) == paragraphs && Occurrences(qt, "<neu>") == paragraphs &&
                 qt.find('\x80') != std::string::npos;
    for (size_t i = 0; i < paragraphs; i += paragraphs / 7 + 1) {
      const std::string number = "Nr. " + std::to_string(i) + " f";
      ours_ok = ours_ok && ours.find(number) != std::string::npos;
      qt_ok = qt_ok && qt.find(number) != std::string::npos;
    }
    verdict.Check(ours_ok, "our HTML text misses paragraphs or entities at " + std::to_string(size) +
                               " bytes; it begins: " + ours.substr(0, 300));
    verdict.Check(qt_ok, "Qt's HTML text misses paragraphs or entities at " + std::to_string(size) +
                             " bytes; it begins: " + qt.substr(0, 300));
    const Spread o = SpreadOf(r.ours), q = SpreadOf(r.peer);
    std::printf("%8.2f MB | ours %8.1f ms (%7.1f ms/MB) | Qt %8.1f ms (%7.1f ms/MB) (medians)\n", mb, o.median * 1e3,
                o.median * 1e3 / mb, q.median * 1e3, q.median * 1e3 / mb);
    PrintRatio("Qt/ours", Rounds{r.peer, r.ours});
  }

  std::printf("Wrapatblanks to 78 columns and Quotereply-style quoting\n");
  for (size_t size : {1024u * 1024, 4u * 1024 * 1024, 16u * 1024 * 1024}) {
    TLines lines = Text(size);
    const std::string before = NonBlank(lines);
    const double mb = static_cast<double>(size) / (1024.0 * 1024.0);
    const double s = Seconds([&] { Wrapatblanks(lines, 78); });
    // Nothing lost, and no line beyond the width (the words are short).
    bool ok = NonBlank(lines) == before;
    for (const std::string& l : lines) ok = ok && l.size() <= 78;
    verdict.Check(ok, "wrapping lost text or left long lines at " + std::to_string(size) + " bytes");
    const double q = Seconds([&] {
      for (std::string& l : lines)
        if (!l.empty()) l.insert(0, l[0] == '>' ? ">" : "> ");
    });
    std::printf("%8.2f MB | %9zu lines | wrap %8.1f ms (%6.1f ms/MB) | quote %8.1f ms (%6.1f ms/MB)\n", mb,
                lines.size(), s * 1e3, s * 1e3 / mb, q * 1e3, q * 1e3 / mb);
  }
  return verdict.Status();
}
