#pragma once
// The message window `Tnachrichtenfenster`: one stored message as read-only
// text, with subject, date, size, sender and recipient in two status bars.
// It saves and prints the message (with a header block put in front once
// per showing), copies from it, and opens the addresses and web links the
// user selects or clicks, searches it (never replacing), and answers or
// forwards it in a compose window.
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPrinter;

namespace quill {
class TTexteditor;
class TFindreplace;
}

namespace quill::reader {

class Tnachrichtenfenster : public QMainWindow {
  Q_OBJECT
 public:
  explicit Tnachrichtenfenster(QWidget* parent = nullptr);

  // The five texts (program text) and the body.
  std::string Fromtext, Totext, Subjecttext, Datetext, Sizetext;
  void Setmessage(const std::string& from, const std::string& to, const std::string& subject,
                  const std::string& date, int size, const std::vector<std::string>& text);

  // The message's saved attachment files that may be opened and forwarded
  // (set by the opener).
  std::vector<std::string> Attachments;

  // What the window asks of the compose window (set by the opener; a command
  // whose hook is empty stays disabled).
  struct TForward {
    std::string Caption, Subject, To;
    std::vector<std::string> Body, Attachments;
  };
  std::function<void(const std::vector<std::string>& text)> Answerhook;  // quotes a copy
  std::function<void(const TForward& forward)> Forwardhook;
  std::function<void()> Preparedhook;
  // The address book as a picker for the forward's recipient: the text the
  // user leaves in its input field (empty: the recipient is typed in the
  // compose window).
  std::function<void(std::string& recipient)> Pickrecipient;
  void Beantworten();
  void Weiterleiten();

  TTexteditor* body = nullptr;
  bool Headeradded() const { return headeradded_; }
  // Puts the four header lines in front of the text, once per showing.
  void Addheader();

  // The text a forward sends, from a copy of the window's text (which only
  // gets the header block): every "Y-Attachment=" line dropped, the lines
  // "Diese Mail wurde geschickt an ", the To text, "und wurde an Sie
  // weitergeleitet :", "", "------- Beginn der Orginal Nachricht ------"
  // above, "------- Ende der Orginal Nachricht ------" below, wrapped at
  // `width` at blanks and tabs.
  std::vector<std::string> Forwardtext(int width);

  // "&Speichern": the header block, then the lines into a chosen file;
  // false when cancelled or not written.
  bool Speichern();
  // "&Drucken": the header block, then the text onto `printer`, or onto the
  // one chosen in the print dialog; a failure is swallowed.
  void Drucken(QPrinter* printer = nullptr);
  // "Sch&liessen": every message, HTML, text and picture window closes.
  void Schliessen();
  // A press into the text while text is selected.
  void Selectionpressed();
  // A clicked link of the editor.
  void Linkclicked(const std::string& link);

  QAction* Command(const QString& caption) const;  // by caption without "&"
  TFindreplace* Finder() const { return finder_; }
  QLabel* Panel(int bar, int index) const { return panels_[bar][index]; }

  // What the window opens: a new mail to an address, a web address.
  static std::function<void(const std::string& address)>& Newmessagehook();
  static std::function<void(const std::string& url)>& Openurlhook();

 protected:
  void showEvent(QShowEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layoutpanels();
  void Fitheight();
  QLabel* panels_[2][5] = {};
  std::vector<QAction*> commands_;
  bool headeradded_ = false;
  TFindreplace* finder_ = nullptr;
};

}  // namespace quill::reader
