#pragma once
// The search and replace engines of the editors: a plain one and one for
// regular expressions (QRegularExpression), both driven by the option byte
// the find dialog exchanges with its caller. They work on any QPlainTextEdit
// or QTextEdit (the compose and message bodies, the list text editor, the
// HTML view) through their document and cursor.
//
// Texts crossing this interface are program text (Windows-1252 bytes). A
// match never spans a line break: every line (paragraph) is searched on its own.
#include <QRect>
#include <QTextCursor>
#include <cstdint>
#include <functional>
#include <string>

class QPlainTextEdit;
class QTextEdit;
class QTextDocument;
class QWidget;

namespace quill {

// The option byte, bit by bit.
namespace searchbits {
inline constexpr uint8_t kMatchcase = 1;
inline constexpr uint8_t kWholewords = 2;
inline constexpr uint8_t kBackwards = 4;
inline constexpr uint8_t kWholetext = 8;      // from the start (end) of the text, not from the caret
inline constexpr uint8_t kSelectiononly = 16;
inline constexpr uint8_t kReplace = 32;
inline constexpr uint8_t kReplaceall = 64;
inline constexpr uint8_t kPrompt = 128;
}  // namespace searchbits

// One editor as the engines see it.
class TSearchtarget {
 public:
  TSearchtarget(QPlainTextEdit* editor);  // NOLINT: either kind of editor will do
  TSearchtarget(QTextEdit* editor);       // NOLINT

  QTextDocument* Document() const;
  QTextCursor Cursor() const;
  // Makes the cursor the editor's and scrolls it into view.
  void SetCursor(const QTextCursor& c) const;
  // The editor's visible text area and the cursor's line, in screen coordinates.
  QRect Visiblerect() const;
  QRect Screenrect(const QTextCursor& c) const;
  QWidget* Widget() const;

 private:
  QPlainTextEdit* plain_ = nullptr;
  QTextEdit* rich_ = nullptr;
};

enum class TReplaceanswer { Replace, Skip, ReplaceAll, Cancel };

// Asked before a replacement when the prompt bit is set. The match is
// selected in the editor when it is asked; `found` is the matched text and
// `replacement` what would take its place (program text).
using TReplaceprompt =
    std::function<TReplaceanswer(const std::string& found, const std::string& replacement)>;

struct TSearchresult {
  int Found = 0;        // matches met (replaced, skipped or only selected)
  int Replaced = 0;
  bool Cancelled = false;
  bool Badexpression = false;  // the regular expression does not compile
};

// One search run with the option byte:
// - Without the replace bit the next match is selected.
// - With the replace bit the next match is replaced; with the replace-all bit
//   every match of the range is; the prompt bit asks before each one.
// The range is the whole text, or the selection with the selection-only bit.
// The search starts at the caret (after the selection; before it when
// searching backwards) unless the whole-text bit is set, then at the
// range's start (end). When nothing is found the editor is left as it was.
// With a regular expression the replacement may name the match's groups as
// "\0" to "\9"; "\\" is a backslash, "\n" a line break, "\t" a tab.
// All replacements of a run without prompt are undone in one step.
TSearchresult Searchreplace(const TSearchtarget& target, const std::string& search,
                            const std::string& replacement, uint8_t options, bool regular_expression,
                            const TReplaceprompt& prompt = {});

// The replacement text for one regular-expression match (see above).
QString Expandreplacement(const QString& replacement, const QStringList& groups);

// Where the confirmation dialog of a size goes for one match: the editor's
// visible rectangle and the match line's left x, top y and bottom y, all in
// screen coordinates. Centred on the rectangle when at least as wide,
// else at the match's x but not beyond the rectangle's right edge; above the
// line when the line ends below the upper two thirds, else below it.
QPoint Confirmplacement(QSize dialog, const QRect& visible, int x, int top, int bottom);

// The message beep, which a test can catch instead.
void Beep();
std::function<void()>& Beephook();

}  // namespace quill
