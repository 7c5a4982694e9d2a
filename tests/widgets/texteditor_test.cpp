/*
 * Drives the text editor widget through its line-based interface and checks the results against
 * the widget's own getters. Lines set by the program leave the modified mark off, while typed keys
 * set it and one undo reverts them. The later tests show the widget, because mouse clicks,
 * scrolling to a top line and layout heights depend on a visible, laid-out viewport.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "qtmain.h"
#include "widgets/texteditor.h"

using namespace quill;

using Lines = std::vector<std::string>;

TEST(Texteditor, LinesRoundTripAsProgramText) {
  TTexteditor e;
  const Lines cases[] = {
      {}, {"eine Zeile"}, {"a", "", "b"}, {"Gr\xFC\xDF" "e \x80 \x9C", "zweite"}, {"a", ""}};
  for (const Lines& lines : cases) {
    e.SetLines(lines);
    EXPECT_EQ(e.Lines(), lines);
    EXPECT_FALSE(e.Modified());
  }
  // CR LF, LF and a lone CR each count as one line break, and a trailing break adds no empty line;
  // Text joins the lines with CR LF and adds no final break.
  e.SetText("eins\r\nzwei\ndrei\rvier\r\n");
  EXPECT_EQ(e.Lines(), (Lines{"eins", "zwei", "drei", "vier"}));
  EXPECT_EQ(e.Text(), "eins\r\nzwei\r\ndrei\r\nvier");
}

TEST(Texteditor, CaretSelectionWordAndModifiedMark) {
  TTexteditor e;
  e.SetLines({"Hallo Welt", "zweite Zeile hier"});
  // Line and column are zero-based: column 8 of "zweite Zeile hier" falls inside "Zeile", so that
  // is the word returned.
  e.SetCaret(1, 8);
  EXPECT_EQ(e.Caretline(), 1);
  EXPECT_EQ(e.Caretcolumn(), 8);
  EXPECT_EQ(e.Wordatcaret(), "Zeile");
  e.SetCaret(7, 99);  // beyond the text: the last line, at its end
  // 17 is the length of "zweite Zeile hier", so the clamped caret sits after its last character.
  EXPECT_EQ(e.Caretline(), 1);
  EXPECT_EQ(e.Caretcolumn(), 17);

  e.Selectrange(6, 10);  // "Welt" CR LF "zweit"
  // The line break counts as one character in the range but comes out as CR LF in the text: "Welt"
  // 4 + break 1 + "zweit" 5 = 10.
  EXPECT_EQ(e.Selectionlength(), 10);
  EXPECT_EQ(e.Selectedtext(), "Welt\r\nzweit");

  EXPECT_FALSE(e.Modified());
  e.SetCaret(0, 0);
  // Typing at column 0 inserts before "Hallo"; the undo below takes back all three key presses at
  // once.
  QTest::keyClicks(&e, QStringLiteral("Oh "));
  EXPECT_TRUE(e.Modified());
  EXPECT_EQ(e.Lines()[0], "Oh Hallo Welt");
  e.undo();
  EXPECT_EQ(e.Lines()[0], "Hallo Welt");
}

TEST(Texteditor, ClipboardCutAndPaste) {
  TTexteditor e;
  e.SetLines({"ausschneiden und einf\xFCgen"});
  // The first 12 characters are exactly "ausschneiden", so the cut leaves the line starting with
  // its space.
  e.Selectrange(0, 12);
  e.cut();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ausschneiden"));
  EXPECT_EQ(e.Lines()[0], " und einf\xFCgen");
  // Column 20 lies past the end of the shortened line, so the caret clamps to its end and the
  // paste appends.
  e.SetCaret(0, 20);
  e.paste();
  EXPECT_EQ(e.Lines()[0], " und einf\xFCgen" "ausschneiden");
}

TEST(Texteditor, FindsLinks) {
  TTexteditor e;
  e.SetLines({"Siehe http://example.com/a?b=1. Oder www.example.org,",
              "Post an anna.m@example.de bitte", "kein Link hier"});
  // Each case puts the caret inside or outside a link and expects the whole link or an empty
  // string; at column 40 the caret is inside the www address, whose trailing comma is left out.
  struct Case { int line; int column; const char* link; } cases[] = {
      {0, 8, "http://example.com/a?b=1"},  // the sentence's full stop is not part of it
      {0, 40, "www.example.org"},
      {1, 12, "anna.m@example.de"},
      {2, 3, ""},
      {0, 2, ""},
  };
  for (const auto& c : cases) {
    e.SetCaret(c.line, c.column);
    // Linkat takes a document position, so the caret placed by line and column is turned into one
    // through the text cursor.
    EXPECT_EQ(e.Linkat(e.textCursor().position()), c.link) << c.line << ":" << c.column;
  }
}

TEST(Texteditor, CtrlClickOnALinkReportsIt) {
  TTexteditor e;
  e.resize(400, 200);
  e.SetLines({"http://example.com/x"});
  e.show();
  QSignalSpy spy(&e, &TTexteditor::linkClicked);
  // 20 pixels right of the caret at the line start lands inside the link text on that same line.
  const QPoint p = e.cursorRect(e.textCursor()).center() + QPoint(20, 0);
  QTest::mouseClick(e.viewport(), Qt::LeftButton, Qt::NoModifier, p);
  EXPECT_EQ(spy.count(), 0);  // a plain click only places the caret
  QTest::mouseClick(e.viewport(), Qt::LeftButton, Qt::ControlModifier, p);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("http://example.com/x"));
}

TEST(Texteditor, FindAndTopLine) {
  TTexteditor e;
  Lines lines;
  for (int i = 0; i < 200; ++i) lines.push_back("Zeile " + std::to_string(i));
  lines.push_back("Ende mit Zeile");
  e.SetLines(lines);
  e.resize(300, 150);
  e.show();
  EXPECT_TRUE(e.Find("zeile 150", false, false, false, false));
  EXPECT_EQ(e.Caretline(), 150);
  EXPECT_FALSE(e.Find("zeile 150", true, false, false, false));  // match case
  EXPECT_TRUE(e.Find("Zeile 1[0-9]\\b", true, false, true, true));  // backwards, pattern
  EXPECT_EQ(e.Caretline(), 19);
  EXPECT_FALSE(e.Find("(", false, false, false, true));  // an invalid pattern finds nothing
  e.SetTopline(120);
  EXPECT_EQ(e.Topline(), 120);
}

TEST(Texteditor, WrapAndRightMarginScreenshot) {
  TTexteditor e;
  e.resize(420, 160);
  QFont f(QStringLiteral("Monospace"));
  f.setStyleHint(QFont::TypeWriter);
  e.setFont(f);
  e.SetRightmargin(40);
  e.SetLines({"Ein langer Absatz, der am Fensterrand umbricht, weil der Zeilenumbruch eingeschaltet ist.",
              "Link: http://example.com"});
  EXPECT_TRUE(e.Wordwrap());
  e.show();
  // The layout height with wrapping on is the reference; with wrapping off the long paragraph
  // takes one visual line, so the document must get shorter.
  const int wrapped = e.document()->documentLayout()->documentSize().height();
  e.SetWordwrap(false);
  EXPECT_LT(e.document()->documentLayout()->documentSize().height(), wrapped + 0.0);
  e.SetWordwrap(true);
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  EXPECT_TRUE(e.grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/texteditor.png")));
}
