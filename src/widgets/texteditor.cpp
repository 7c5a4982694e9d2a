/*
 * Implements TTexteditor, a QPlainTextEdit that exchanges its content as a vector of lines or as
 * text with CR LF line ends, finds text, and draws a dotted right-margin line. A TLinkHighlighter
 * underlines matches of LinkPattern, and Linkat uses the same pattern and trimming, so Ctrl-click
 * and Ctrl-hover act on exactly the underlined span. When aids_ is set and the editor is writable,
 * tabs and pasted text become blanks at eight-column stops, and Return carries the line's indent
 * over.
 */
#include "widgets/texteditor.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include "platform/qtext.h"

namespace quill {

namespace {

const QRegularExpression& LinkPattern() {
  static const QRegularExpression re(QStringLiteral(
      "((?:https?|ftp)://[^\\s<>\"]+|www\\.[^\\s<>\"]+|mailto:[^\\s<>\"]+|"
      "[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)*\\.[A-Za-z]{2,})"),
      QRegularExpression::CaseInsensitiveOption);
  return re;
}

// A link ends before trailing punctuation that belongs to the sentence.
int TrimmedLength(const QString& s, int start, int length) {
  while (length > 0) {
    const QChar c = s.at(start + length - 1);
    if (c == QLatin1Char('.') || c == QLatin1Char(',') || c == QLatin1Char(')') ||
        c == QLatin1Char(';') || c == QLatin1Char(':') || c == QLatin1Char('!') ||
        c == QLatin1Char('?') || c == QLatin1Char('\''))
      --length;
    else
      break;
  }
  return length;
}

class TLinkHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;
  bool enabled = true;

 protected:
  void highlightBlock(const QString& text) override {
    // When disabled, no format is set, so a rehighlight removes the earlier link marks.
    if (!enabled) return;
    QTextCharFormat f;
    f.setForeground(QColor(0, 0, 200));
    f.setFontUnderline(true);
    auto it = LinkPattern().globalMatch(text);
    while (it.hasNext()) {
      auto m = it.next();
      setFormat(m.capturedStart(), TrimmedLength(text, m.capturedStart(), m.capturedLength()), f);
    }
  }
};

QString Joined(const std::vector<std::string>& lines) {
  QString all;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines are joined with single newlines and no newline after the last one. A vector holding
    // only one empty line therefore comes back from Lines as no lines.
    if (i) all += QLatin1Char('\n');
    all += ToQ(lines[i]);
  }
  return all;
}

// Tabs become blanks up to the next tab stop of eight columns.
QString Untabified(const QString& text, int column) {
  QString out;
  for (QChar c : text) {
    if (c == QLatin1Char('\t')) {
      // Example: at column 3 a tab becomes 5 blanks and reaches column 8; at column 8 it becomes 8
      // blanks.
      const int n = 8 - column % 8;
      out += QString(n, QLatin1Char(' '));
      column += n;
    } else {
      out += c;
      column = (c == QLatin1Char('\n') || c == QChar(QChar::ParagraphSeparator)) ? 0 : column + 1;
    }
  }
  return out;
}

}  // namespace

TTexteditor::TTexteditor(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  auto* h = new TLinkHighlighter(document());
  highlighter_ = h;
  setMouseTracking(true);
}

std::vector<std::string> TTexteditor::Lines() const {
  std::vector<std::string> lines;
  for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) lines.push_back(FromQ(b.text()));
  // An empty document has no lines.
  if (lines.size() == 1 && lines.front().empty()) lines.clear();
  return lines;
}

void TTexteditor::SetLines(const std::vector<std::string>& lines) {
  setPlainText(Joined(lines));
  document()->setModified(false);
}

std::string TTexteditor::Text() const {
  std::string out;
  const auto lines = Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

void TTexteditor::SetText(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      // CR LF counts as one line break, and a lone CR or LF counts as one each. A final line
      // without a break is kept, but a trailing break adds no empty line. For example, "a\r\nb\n"
      // gives "a" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  SetLines(lines);
}

int TTexteditor::Linecount() const { return static_cast<int>(Lines().size()); }

bool TTexteditor::Wordwrap() const { return lineWrapMode() != QPlainTextEdit::NoWrap; }

void TTexteditor::SetWordwrap(bool on) {
  setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TTexteditor::SetRightmargin(int columns) {
  // Negative columns count as 0, which turns the margin line off in paintEvent.
  rightmargin_ = columns < 0 ? 0 : columns;
  viewport()->update();
}

void TTexteditor::SetHighlightlinks(bool on) {
  highlight_ = on;
  static_cast<TLinkHighlighter*>(highlighter_)->enabled = on;
  highlighter_->rehighlight();
}

std::string TTexteditor::Linkat(int position) const {
  QTextBlock b = document()->findBlock(position);
  if (!b.isValid()) return {};
  const QString text = b.text();
  const int offset = position - b.position();
  auto it = LinkPattern().globalMatch(text);
  while (it.hasNext()) {
    auto m = it.next();
    const int len = TrimmedLength(text, m.capturedStart(), m.capturedLength());
    if (offset >= m.capturedStart() && offset < m.capturedStart() + len)
      return FromQ(text.mid(m.capturedStart(), len));
  }
  return {};
}

int TTexteditor::Caretline() const { return textCursor().blockNumber(); }

int TTexteditor::Caretcolumn() const { return textCursor().positionInBlock(); }

void TTexteditor::SetCaret(int line, int column) {
  QTextBlock b = document()->findBlockByNumber(line);
  // A line number below 0 or past the end goes to the last line. The column is held within the
  // line, so column 50 on a 10-character line puts the caret at its end (block length 11 minus
  // one).
  if (!b.isValid()) b = document()->lastBlock();
  QTextCursor c(b);
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor,
                 qBound(0, column, static_cast<int>(b.length()) - 1));
  setTextCursor(c);
}

std::string TTexteditor::Selectedtext() const {
  QString s = textCursor().selectedText();
  // Qt returns line breaks inside a selection as the paragraph separator; they become CR LF, as in
  // Text.
  s.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  return FromQ(s);
}

int TTexteditor::Selectionlength() const {
  const QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TTexteditor::Selectrange(int start, int length) {
  QTextCursor c(document());
  // characterCount includes the document's final paragraph separator, so end is the last position
  // a cursor can take. A negative length selects backwards from start.
  const int end = document()->characterCount() - 1;
  c.setPosition(qBound(0, start, end));
  c.setPosition(qBound(0, start + length, end), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

std::string TTexteditor::Wordatcaret() const {
  QTextCursor c = textCursor();
  c.clearSelection();
  c.select(QTextCursor::WordUnderCursor);
  return FromQ(c.selectedText());
}

bool TTexteditor::Modified() const { return document()->isModified(); }

void TTexteditor::SetModified(bool on) { document()->setModified(on); }

int TTexteditor::Topline() const { return firstVisibleBlock().blockNumber(); }

void TTexteditor::SetTopline(int line) { verticalScrollBar()->setValue(line); }

bool TTexteditor::Find(const std::string& text, bool match_case, bool whole_words, bool backwards,
                       bool regular_expression) {
  if (text.empty()) return false;
  QTextDocument::FindFlags flags;
  if (match_case) flags |= QTextDocument::FindCaseSensitively;
  if (whole_words) flags |= QTextDocument::FindWholeWords;
  if (backwards) flags |= QTextDocument::FindBackward;
  QTextCursor found;
  if (regular_expression) {
    QRegularExpression re(ToQ(text));
    if (!match_case) re.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid()) return false;
    // The search starts at the current cursor, so repeated calls step from one match to the next.
    // The match found becomes the selection.
    found = document()->find(re, textCursor(), flags);
  } else {
    found = document()->find(ToQ(text), textCursor(), flags);
  }
  if (found.isNull()) return false;
  setTextCursor(found);
  return true;
}

void TTexteditor::paintEvent(QPaintEvent* e) {
  QPlainTextEdit::paintEvent(e);
  if (rightmargin_ <= 0) return;
  QPainter p(viewport());
  // The line lies rightmargin_ widths of 'x' from the text's left edge, shifted by the horizontal
  // scroll offset, so it lines up with that column in a fixed-width font.
  const qreal x = contentOffset().x() + document()->documentMargin() +
                  fontMetrics().horizontalAdvance(QLatin1Char('x')) * rightmargin_;
  p.setPen(QPen(QColor(192, 192, 192), 1, Qt::DotLine));
  p.drawLine(QPointF(x, 0), QPointF(x, viewport()->height()));
}

void TTexteditor::mouseReleaseEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseReleaseEvent(e);
  // The base handler runs first, so the caret and the selection behave as usual; only a
  // left-button release with Ctrl held opens a link.
  if (e->button() != Qt::LeftButton || !(e->modifiers() & Qt::ControlModifier)) return;
  const std::string link = Linkat(cursorForPosition(e->position().toPoint()).position());
  if (!link.empty()) emit linkClicked(ToQ(link));
}

void TTexteditor::keyPressEvent(QKeyEvent* e) {
  // With aids off, in read-only mode, or with Ctrl or Alt held, keys go unchanged to the base
  // editor, so shortcuts keep working.
  if (!aids_ || isReadOnly() || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    QPlainTextEdit::keyPressEvent(e);
    return;
  }
  // Tab inserts blanks up to the next stop instead of a tab character; Shift+Tab is left to the
  // base editor.
  if (e->key() == Qt::Key_Tab && !(e->modifiers() & Qt::ShiftModifier)) {
    QTextCursor c = textCursor();
    c.insertText(Untabified(QStringLiteral("\t"), c.positionInBlock()));
    setTextCursor(c);
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    QTextCursor c = textCursor();
    c.beginEditBlock();
    c.removeSelectedText();
    const QString line = c.block().text();
    int indent = 0;
    while (indent < line.size() && line.at(indent) == QLatin1Char(' ')) ++indent;
    // The blanks before the caret end the line that is left.
    int keep = c.positionInBlock();
    while (keep > 0 && line.at(keep - 1) == QLatin1Char(' ')) --keep;
    if (keep < c.positionInBlock()) {
      c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, c.positionInBlock() - keep);
      c.removeSelectedText();
    }
    // Example: in "    foo  bar" with the caret before "bar", the two blanks before the caret are
    // removed and the new line starts with four blanks.
    c.insertBlock();
    // A line of blanks only gives no indent of its own size twice.
    c.insertText(QString(keep == 0 ? 0 : indent, QLatin1Char(' ')));
    c.endEditBlock();
    setTextCursor(c);
    ensureCursorVisible();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TTexteditor::insertFromMimeData(const QMimeData* source) {
  if (!aids_ || !source->hasText()) {
    QPlainTextEdit::insertFromMimeData(source);
    return;
  }
  QTextCursor c = textCursor();
  c.insertText(Untabified(source->text(), c.positionInBlock()));
  setTextCursor(c);
}

void TTexteditor::mouseMoveEvent(QMouseEvent* e) {
  QPlainTextEdit::mouseMoveEvent(e);
  if (!highlight_) return;
  const bool over = (e->modifiers() & Qt::ControlModifier) &&
                    !Linkat(cursorForPosition(e->position().toPoint()).position()).empty();
  // The pointing hand shows only while Ctrl is held over a link, which is the same condition under
  // which mouseReleaseEvent opens one.
  viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

}  // namespace quill
