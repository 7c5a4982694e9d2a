/*
 * Finds, selects and replaces text in a plain or rich Qt editor. TSearchtarget hides which kind of
 * editor is used and turns cursor positions into screen rectangles. TMatcher finds matches inside
 * one block's text, either as plain text or as a regular expression, applying the whole-word and
 * empty-match rules. Findin walks the blocks forwards or backwards within an absolute range.
 * Searchreplace loops over the matches, asks the prompt, replaces, and finally places the caret.
 * Because each block is searched on its own, a match never spans a line break.
 */
#include "widgets/textsearch.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <optional>

#include "platform/qtext.h"

namespace quill {

// ---------------------------------------------------------------- TSearchtarget

TSearchtarget::TSearchtarget(QPlainTextEdit* editor) : plain_(editor) {}
// Exactly one of plain_ and rich_ is set, and each accessor tests plain_ first.
TSearchtarget::TSearchtarget(QTextEdit* editor) : rich_(editor) {}

QTextDocument* TSearchtarget::Document() const { return plain_ ? plain_->document() : rich_->document(); }

QTextCursor TSearchtarget::Cursor() const { return plain_ ? plain_->textCursor() : rich_->textCursor(); }

// ensureCursorVisible scrolls the match into view, which the prompt's placement beside it depends
// on.
void TSearchtarget::SetCursor(const QTextCursor& c) const {
  if (plain_) {
    plain_->setTextCursor(c);
    plain_->ensureCursorVisible();
  } else {
    rich_->setTextCursor(c);
    rich_->ensureCursorVisible();
  }
}

QWidget* TSearchtarget::Widget() const {
  return plain_ ? static_cast<QWidget*>(plain_) : static_cast<QWidget*>(rich_);
}

// The viewport's area in global screen coordinates, the frame Confirmplacement keeps the dialog
// inside.
QRect TSearchtarget::Visiblerect() const {
  QWidget* vp = plain_ ? plain_->viewport() : rich_->viewport();
  return QRect(vp->mapToGlobal(QPoint(0, 0)), vp->size());
}

QRect TSearchtarget::Screenrect(const QTextCursor& c) const {
  QTextCursor at(c);
  at.setPosition(c.selectionStart());  // the match's left edge, not its end
  const QRect r = plain_ ? plain_->cursorRect(at) : rich_->cursorRect(at);
  QWidget* vp = plain_ ? plain_->viewport() : rich_->viewport();
  // cursorRect is in viewport coordinates, so it is mapped to global coordinates like Visiblerect.
  return QRect(vp->mapToGlobal(r.topLeft()), r.size());
}

// ---------------------------------------------------------------- the engines

namespace {

// start is a column within the block's text. groups[0] holds the whole match.
struct TMatch {
  int start = 0;  // in the line
  int length = 0;
  QStringList groups;  // regular expressions only
};

bool Wordchar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// For "foo_bar" with a match of "foo" at 0 and length 3, the '_' at column 3 is a word character,
// so the match is rejected.
bool Wholeword(const QString& line, int start, int length) {
  if (start > 0 && Wordchar(line.at(start - 1))) return false;
  const int end = start + length;
  if (end < line.size() && Wordchar(line.at(end))) return false;
  return true;
}

// One engine: the first match in a line starting at or after `from`.
class TMatcher {
 public:
  TMatcher(const QString& needle, bool match_case, bool whole_words, bool regular, bool allow_empty)
      : needle_(needle), cs_(match_case ? Qt::CaseSensitive : Qt::CaseInsensitive),
        whole_(whole_words), regular_(regular), allow_empty_(allow_empty) {
    if (regular_) {
      re_.setPattern(needle);
      auto o = QRegularExpression::UseUnicodePropertiesOption;
      re_.setPatternOptions(match_case ? o : (o | QRegularExpression::CaseInsensitiveOption));
    }
  }
  bool Valid() const { return !regular_ || re_.isValid(); }

  // The loop runs while from <= size so that an empty match at the end of the line can be found. A
  // rejected candidate is retried from start + 1: a whole-word search for "cat" in "concat cat"
  // rejects column 3 and then accepts column 7.
  std::optional<TMatch> First(const QString& line, int from) const {
    while (from <= line.size()) {
      TMatch m;
      if (regular_) {
        const QRegularExpressionMatch r = re_.match(line, from);
        if (!r.hasMatch()) return std::nullopt;
        m.start = static_cast<int>(r.capturedStart());
        m.length = static_cast<int>(r.capturedLength());
        m.groups = r.capturedTexts();
      } else {
        const qsizetype at = line.indexOf(needle_, from, cs_);
        if (at < 0) return std::nullopt;
        m.start = static_cast<int>(at);
        m.length = static_cast<int>(needle_.size());
      }
      // Empty matches count only when allow_empty is set, which Searchreplace does for
      // replacements.
      if ((m.length > 0 || allow_empty_) && (!whole_ || Wholeword(line, m.start, m.length))) return m;
      from = m.start + 1;
    }
    return std::nullopt;
  }

  // The match starting last among those inside [lo, hi) of the line.
  std::optional<TMatch> Last(const QString& line, int lo, int hi) const {
    std::optional<TMatch> best;
    int from = lo;
    while (auto m = First(line, from)) {
      if (m->start + m->length > hi || m->start >= hi) break;
      best = m;
      from = m->start + 1;
    }
    return best;
  }

 private:
  QString needle_;
  Qt::CaseSensitivity cs_;
  bool whole_, regular_, allow_empty_;
  QRegularExpression re_;
};

// The next match in the document between lo and hi (absolute positions):
// forwards the first starting at or after pos, backwards the last ending at
// or before pos and starting before it.
std::optional<TMatch> Findin(QTextDocument* doc, const TMatcher& m, int lo, int hi, int pos, bool backwards,
                             int& block_position) {
  // Forwards, each block is searched from the largest of pos, lo and its own start. A first match
  // that ends past hi ends the whole search. block_position returns the block's absolute start.
  if (!backwards) {
    for (QTextBlock b = doc->findBlock(pos); b.isValid() && b.position() <= hi; b = b.next()) {
      const QString line = b.text();
      const int bp = b.position();
      const int from = std::max({pos, lo, bp}) - bp;
      // pos can lie past this block's text, for example on its line end, so the search moves on to
      // the next block.
      if (from > line.size()) continue;
      if (auto found = m.First(line, from)) {
        if (bp + found->start + found->length > hi) return std::nullopt;
        block_position = bp;
        return found;
      }
    }
    return std::nullopt;
  }
  for (QTextBlock b = doc->findBlock(pos); b.isValid() && b.position() + b.length() > lo; b = b.previous()) {
    const QString line = b.text();
    const int bp = b.position();
    // Backwards, a match must end at or before min(pos, hi). With pos 20 and a block starting at
    // 10, columns up to 10 are searched.
    const int top = std::min(pos, hi) - bp;
    if (top < 0) continue;
    auto found = m.Last(line, std::max(lo - bp, 0), std::min<int>(top, line.size()));
    if (found && found->start >= top) found.reset();  // an empty match at pos itself
    if (found) {
      block_position = bp;
      return found;
    }
  }
  return std::nullopt;
}

}  // namespace

QString Expandreplacement(const QString& replacement, const QStringList& groups) {
  QString out;
  for (qsizetype i = 0; i < replacement.size(); ++i) {
    const QChar c = replacement.at(i);
    if (c != QLatin1Char('\\') || i + 1 == replacement.size()) {
      out += c;
      continue;
    }
    const QChar n = replacement.at(++i);
    if (n.isDigit() && n.unicode() < 128) {
      const int g = n.digitValue();
      if (g < groups.size()) out += groups.at(g);
    } else if (n == QLatin1Char('n')) {
      out += QLatin1Char('\n');
    } else if (n == QLatin1Char('t')) {
      out += QLatin1Char('\t');
    } else if (n == QLatin1Char('\\')) {
      out += n;
    } else {
      out += c;
      out += n;
    }
  }
  return out;
}

TSearchresult Searchreplace(const TSearchtarget& target, const std::string& search,
                            const std::string& replacement, uint8_t options, bool regular_expression,
                            const TReplaceprompt& prompt) {
  using namespace searchbits;
  TSearchresult result;
  if (search.empty()) return result;
  const bool replace = options & kReplace;
  const bool backwards = options & kBackwards;
  // Only a replacement gains from an empty match ("^" to quote every line);
  // selecting one would show nothing and never move on.
  const TMatcher matcher(ToQ(search), options & kMatchcase, options & kWholewords, regular_expression, replace);
  if (!matcher.Valid()) {
    result.Badexpression = true;
    return result;
  }
  QTextDocument* doc = target.Document();
  const QTextCursor original = target.Cursor();
  // characterCount includes the document's final paragraph separator, which is left out of the
  // range.
  int lo = 0, hi = doc->characterCount() - 1;
  if ((options & kSelectiononly) && original.hasSelection()) {
    // The selection is the range; the caret sits on its edge, so the whole of it is searched.
    lo = original.selectionStart();
    hi = original.selectionEnd();
    // Searching a selection always starts at its edge in the search direction, not at the caret.
    options |= kWholetext;
  }
  // Marks that follow the range's edges while replacements change its length.
  QTextCursor lomark(doc), himark(doc);
  lomark.setPosition(lo);
  // Text inserted at lo stays inside the range because lomark does not move. himark moves past
  // text inserted at its position, so a replacement ending at hi stays inside too.
  lomark.setKeepPositionOnInsert(true);
  himark.setPosition(hi);
  int pos = (options & kWholetext) ? (backwards ? hi : lo)
                                   : (backwards ? original.selectionStart() : original.selectionEnd());
  pos = std::clamp(pos, lo, hi);

  // Prompting needs both the option and a callback.
  bool ask = replace && (options & kPrompt) && prompt;
  bool all = replace && (options & kReplaceall);
  QTextCursor group(doc);
  const bool grouped = replace && !ask;
  // Unprompted replacements form one edit block, so a single undo reverts them all.
  if (grouped) group.beginEditBlock();
  std::optional<QTextCursor> last;  // where the run leaves the caret
  int block_position = 0;
  // The range is read from the marks on every pass because replacements shift its end.
  while (auto m = Findin(doc, matcher, lomark.position(), himark.position(), pos, backwards, block_position)) {
    ++result.Found;
    const int start = block_position + m->start;
    QTextCursor sel(doc);
    sel.setPosition(start);
    sel.setPosition(start + m->length, QTextCursor::KeepAnchor);
    // A plain find stops at the first match and leaves it selected.
    if (!replace) {
      last = sel;
      break;
    }
    const QString with = regular_expression ? Expandreplacement(ToQ(replacement), m->groups) : ToQ(replacement);
    TReplaceanswer answer = TReplaceanswer::Replace;
    if (ask) {
      // The match is selected and scrolled into view before the prompt, which lets the
      // confirmation dialog place itself beside it.
      target.SetCursor(sel);
      answer = prompt(FromQ(sel.selectedText()), FromQ(with));
      last = sel;
    }
    if (answer == TReplaceanswer::Cancel) {
      result.Cancelled = true;
      break;
    }
    // Replace-all switches prompting off for the rest of the loop.
    if (answer == TReplaceanswer::ReplaceAll) {
      ask = false;
      all = true;
      answer = TReplaceanswer::Replace;
    }
    if (answer == TReplaceanswer::Replace) {
      sel.insertText(with);
      ++result.Replaced;
      // Forwards, pos moves past the inserted text so the replacement is not searched again; "a"
      // replaced by "aa" at 5 gives pos 7. Backwards, the next match must end at or before start.
      pos = backwards ? start : start + static_cast<int>(with.size());
      QTextCursor caret(doc);
      caret.setPosition(pos);
      last = caret;
    } else {
      pos = backwards ? start : start + m->length;
    }
    // An empty match must not be found again at the same place.
    if (m->length == 0 && !backwards) ++pos;
    // Without replace-all, each call handles one match. The loop also ends once pos leaves the
    // range.
    if (!all || pos > himark.position() || (backwards && pos <= lomark.position())) break;
  }
  if (grouped) group.endEditBlock();
  // The caret ends on the last match or after the last replacement. When nothing was found, the
  // original cursor, selection included, is restored.
  if (last) target.SetCursor(*last);
  else target.SetCursor(original);
  return result;
}

// A dialog at least as wide as the visible area is centred. A narrower one starts at the match's x
// and is pushed left until it fits. A match whose bottom lies in the lower third gets the dialog
// above it, otherwise below, with a 4-pixel gap: with a visible top of 0, a height of 600 and a
// bottom of 450 (over 400), y = top − 4 − dialog height.
QPoint Confirmplacement(QSize dialog, const QRect& visible, int x, int top, int bottom) {
  int left;
  if (dialog.width() >= visible.width()) {
    left = visible.left() + (visible.width() - dialog.width()) / 2;
  } else {
    left = x;
    if (left + dialog.width() > visible.left() + visible.width())
      left = visible.left() + visible.width() - dialog.width();
  }
  int y;
  if (bottom > visible.top() + visible.height() * 2 / 3)
    y = top - 4 - dialog.height();
  else
    y = bottom + 4;
  return QPoint(left, y);
}

// When the hook is set, Beep calls it instead of QApplication::beep.
std::function<void()>& Beephook() {
  static std::function<void()> hook;
  return hook;
}

void Beep() {
  if (Beephook()) Beephook()();
  else QApplication::beep();
}

}  // namespace quill
