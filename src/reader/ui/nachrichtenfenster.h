#pragma once
// The message window `Tnachrichtenfenster`: one stored message as read-only
// text, with subject, date, size, sender and recipient in two status bars.
// It saves and prints the message (with a header block put in front once
// per showing), copies from it, and opens the addresses and web links the
// user selects or clicks. Answering, forwarding, the prepared answer and
// find join when their windows are part of the program; until then their
// commands are shown disabled.
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPrinter;

namespace quill {
class TTexteditor;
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

  TTexteditor* body = nullptr;
  bool Headeradded() const { return headeradded_; }
  // Puts the four header lines in front of the text, once per showing.
  void Addheader();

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
};

}  // namespace quill::reader
