#pragma once
// The HTML view `Thtmlviewform`: an HTML file of a message (or any HTML
// attachment) in a rendering control that never asks the network for
// anything. Remote pictures, style sheets and fonts stay unloaded (tracking
// pictures learn nothing); pictures of the same message are shown from the
// files the fetch run saved beside it ("cid:" and Content-Location
// references); scripts never run. Links are followed only when the user
// switched "&Links aktivieren" on, and a link whose visible text names
// another host than its target asks first.
#include <QMainWindow>
#include <QTextBrowser>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;

namespace quill::reader {

// What the view knows of the message the file belongs to (program text).
struct THtmlmessage {
  std::string Subject, From, To, Date;
  std::vector<std::string> Files;  // the message's saved attachment files
  std::string Mailbox;             // where it is stored ("" for none)
  int Number = 0;
};

// The rendering control: loads resources only from the allowed files.
class TSafebrowser : public QTextBrowser {
  Q_OBJECT
 public:
  explicit TSafebrowser(QWidget* parent = nullptr);
  // The files the document may show (program text paths).
  void Allow(const std::vector<std::string>& files);
  int Remoteblocked() const { return remote_; }
  // File-system paths of what was handed to the document.
  const std::vector<std::string>& Loaded() const { return loaded_; }
  QVariant loadResource(int type, const QUrl& name) override;

 signals:
  void remoteBlocked(int count);

 private:
  QString Allowedfile(const QUrl& url) const;
  std::set<QString> allowed_;  // canonical file-system paths
  int remote_ = 0;
  std::vector<std::string> loaded_;
};

class Thtmlviewform : public QMainWindow {
  Q_OBJECT
 public:
  explicit Thtmlviewform(QWidget* parent = nullptr);

  // Loads the file; false when it cannot be read (nothing is shown then).
  bool Loadfile(const std::string& path, const THtmlmessage& message);

  TSafebrowser* Browser() const { return browser_; }
  QAction* Linksaktivieren() const { return links_; }
  const std::string& Filepath() const { return path_; }
  const THtmlmessage& Message() const { return message_; }
  QString Statustext() const;

  // A click on a link, as the control reports it.
  void Linkclicked(const QUrl& url);
  void Oeffnenimbrowser();
  void Vergroessern();
  void Verkleinern();
  void Kopieren();
  // "&Beantworten": the whole document as text goes to the clipboard and,
  // split into lines, to the answer hook.
  void Beantworten();

  // What links open: a web address in the browser, a new mail to an address.
  static std::function<void(const std::string& url)>& Openurlhook();
  static std::function<void(const std::string& address)>& Newmessagehook();
  // Quotes the lines as an answer to the message (empty: no answering).
  static std::function<void(const std::vector<std::string>& lines, const THtmlmessage& message)>& Answerhook();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QString Anchortext(const QString& href) const;
  void Updatestatus();
  TSafebrowser* browser_;
  QAction* links_;
  QLabel* blocked_;
  std::string path_;
  THtmlmessage message_;
  QString hover_;
  bool placed_ = false;
};

}  // namespace quill::reader
