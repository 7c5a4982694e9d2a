#pragma once
// The text editor control shared by every editor of the program (compose
// body, message body, text window, list editor, filter lists): a plain-text
// editor with word wrap, a right-margin line at a column, highlighted and
// clickable links, undo, clipboard, caret line and column, selection, the
// word at the caret, a modified mark and the top visible line.
//
// Lines and texts crossing this interface are program text (Windows-1252
// bytes); line and column numbers count from 0.
#include <QPlainTextEdit>
#include <QTextDocument>
#include <string>
#include <vector>

class QSyntaxHighlighter;

namespace quill {

class TTexteditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TTexteditor(QWidget* parent = nullptr);

  // The text as lines (without line ends), and replaced by lines. Setting
  // the lines clears the undo history and the modified mark.
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  std::string Text() const;           // lines joined with CR LF
  void SetText(const std::string& text);  // CR LF, CR or LF
  int Linecount() const;

  bool Wordwrap() const;
  void SetWordwrap(bool on);
  // The right-margin line is drawn after this many characters; 0 hides it.
  int Rightmargin() const { return rightmargin_; }
  void SetRightmargin(int columns);

  bool Highlightlinks() const { return highlight_; }
  void SetHighlightlinks(bool on);
  // The link under a document position ("" when none): web addresses
  // ("http://", "https://", "www."), "mailto:" and bare mail addresses.
  std::string Linkat(int position) const;

  int Caretline() const;
  int Caretcolumn() const;
  void SetCaret(int line, int column);
  std::string Selectedtext() const;   // line breaks as CR LF
  int Selectionlength() const;        // in characters
  void Selectrange(int start, int length);
  std::string Wordatcaret() const;

  bool Modified() const;
  void SetModified(bool on);
  int Topline() const;
  void SetTopline(int line);

  // Writing aids of the compose editor: Return indents the new line like the
  // previous one and trims the blanks that ended the line left; Tab and
  // pasted tabs become blanks up to the next tab stop of eight columns.
  bool Editoraids() const { return aids_; }
  void SetEditoraids(bool on) { aids_ = on; }

  // Plain search from the caret (or from the selection's other end when
  // backwards); selects the match. False when there is none.
  bool Find(const std::string& text, bool match_case, bool whole_words, bool backwards,
            bool regular_expression);

 signals:
  // A link was clicked with Ctrl held (program text).
  void linkClicked(const QString& link);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  int rightmargin_ = 0;
  bool aids_ = false;
  bool highlight_ = true;
  QSyntaxHighlighter* highlighter_ = nullptr;
};

}  // namespace quill
