/*
 * Shows a saved HTML message in a window while keeping the page from loading anything the window
 * did not allow. TSafebrowser answers every resource request itself: files given to Allow and
 * pictures named by Content-ID are read from disk, data URLs pass through, and anything else gets
 * an empty value and remote schemes are counted. Thtmlviewform loads the file, sets the allowed
 * list and base URL before setHtml, and routes clicks: in-page anchors scroll, and mailto goes to
 * Newmessagehook. Web links go to Openurlhook only when the menu switch is on and after comparing
 * the host the link shows with the one it leads to.
 */
#include "reader/ui/htmlview.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "compose/mailroutines.h"
#include "compose/shell.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/placement.h"
#include "widgets/textwindows.h"
#include "widgets/textreplacedialog.h"

namespace quill::reader {

namespace {

QAction* Add(QWidget* owner, QMenu* menu, const char* caption, const QKeySequence& key, std::function<void()> f) {
  QAction* a = menu->addAction(Utf8(caption));
  if (!key.isEmpty()) {
    a->setShortcut(key);
    // The keys fire only while focus is in this window or its children.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  if (f)
    QObject::connect(a, &QAction::triggered, owner, [f]() { f(); });
  else
    a->setEnabled(false);  // its window is not part of the program yet
  owner->addAction(a);
  return a;
}

// Program text of a saved HTML file: valid UTF-8 is taken as such, anything
// else is Windows-1252 as the fetch run writes it.
QString Filetext(const std::string& bytes) {
  QString u = QString::fromUtf8(bytes);
  // QString::fromUtf8 puts U+FFFD in for invalid sequences, so its presence marks non-UTF-8 bytes;
  // a file that itself contains U+FFFD is read as Windows-1252 too.
  if (!u.contains(QChar::ReplacementCharacter)) return u;
  return ToQ(bytes);
}

// The host a text names when it reads as an address ("www.bank.de",
// "https://bank.de/login"); empty otherwise.
QString Shownhost(QString text) {
  text = text.trimmed();
  if (text.isEmpty() || text.contains(QLatin1Char(' ')) || !text.contains(QLatin1Char('.'))) return {};
  const QUrl u = QUrl::fromUserInput(text);
  return u.isValid() ? u.host().toLower() : QString();
}

QString Bare(QString host) {
  if (host.startsWith(Utf8("www."))) host.remove(0, 4);
  return host;
}

}  // namespace

// ---------------------------------------------------------------- TSafebrowser

TSafebrowser::TSafebrowser(QWidget* parent) : QTextBrowser(parent) {
  // Clicks are decided by the window; the control never navigates itself,
  // so a link cannot replace the message with a blank page or a local file.
  setOpenLinks(false);
  // With both off, a click only emits anchorClicked, which Linkclicked handles.
  setOpenExternalLinks(false);
}

void TSafebrowser::Allow(const std::vector<std::string>& files) {
  allowed_.clear();
  for (const auto& f : files) {
    // canonicalFilePath resolves symbolic links and ".." and is empty for files that do not exist.
    // Only existing files are admitted, in the same form Allowedfile compares with.
    const QString c = QFileInfo(QString::fromUtf8(OsPath(f))).canonicalFilePath();
    if (!c.isEmpty()) allowed_.insert(c);
  }
}

QString TSafebrowser::Allowedfile(const QUrl& url) const {
  if (url.scheme().compare(Utf8("cid"), Qt::CaseInsensitive) == 0) {
    // A picture of the message by its Content-ID: the saved file of that
    // name (the fetch run puts the date in front: "<date>-<name>").
    QString id = url.path();
    // Example: "cid:logo.png@host" gives id "logo.png@host" and local "logo.png", so a saved
    // "<date>-logo.png" matches through local. The first allowed file matching either form is
    // returned.
    const QString local = id.section(QLatin1Char('@'), 0, 0);
    for (const QString& f : allowed_) {
      const QString name = QFileInfo(f).fileName();
      for (const QString& want : {id, local})
        if (!want.isEmpty() && (name == want || name.endsWith(QLatin1Char('-') + want))) return f;
    }
    return {};
  }
  if (!url.isLocalFile()) return {};
  const QString c = QFileInfo(url.toLocalFile()).canonicalFilePath();
  // A local file is served only when its canonical path is in the list, so paths through ".." or
  // links reach listed files alone.
  return allowed_.count(c) ? c : QString();
}

QVariant TSafebrowser::loadResource(int type, const QUrl& name) {
  QUrl url = name;
  // Relative names resolve against the base URL Loadfile set, the message file's directory.
  if (url.isRelative() && url.scheme().isEmpty()) url = document()->baseUrl().resolved(name);
  const QString scheme = url.scheme().toLower();
  // A data URL carries its content inline, so nothing is read from disk.
  if (scheme == Utf8("data")) return QTextBrowser::loadResource(type, name);
  const QString file = Allowedfile(url);
  if (file.isEmpty()) {
    // Only other schemes count; a local file outside the list or an unknown Content-ID is refused
    // without counting. The signal carries the running total.
    if (scheme != Utf8("file") && scheme != Utf8("cid") && !scheme.isEmpty()) {
      ++remote_;
      emit remoteBlocked(remote_);
    }
    // Never a null value: the document would then read a local file itself.
    // A picture left out takes no room and shows no broken-picture sign.
    if (type == QTextDocument::ImageResource) {
      QImage none(1, 1, QImage::Format_ARGB32);
      none.fill(Qt::transparent);
      return none;
    }
    return QVariant(QByteArray());
  }
  std::string bytes;
  // The canonical path is UTF-8 and is turned back into program text for ReadWholeFile, which
  // converts it again.
  if (!ReadWholeFile(ProgramPath(file.toUtf8().toStdString()), bytes)) return QVariant(QByteArray());
  loaded_.push_back(file.toUtf8().toStdString());
  const QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  if (type == QTextDocument::ImageResource) {
    QImage img;
    // A picture that does not decode falls back to the raw bytes.
    if (img.loadFromData(data)) return img;
  }
  return data;
}

// ---------------------------------------------------------------- Thtmlviewform

std::function<void(const std::string&)>& Thtmlviewform::Openurlhook() {
  // A function-local static: one hook shared by every window, empty until it is set elsewhere.
  static std::function<void(const std::string&)> h;
  return h;
}

std::function<void(const std::string&)>& Thtmlviewform::Newmessagehook() {
  static std::function<void(const std::string&)> h;
  return h;
}

Thtmlviewform::Thtmlviewform(QWidget* parent) : QMainWindow(parent) {
  setObjectName(Utf8("htmlviewform"));
  setProperty("quillOutputWindow", true);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(760, 560);
  browser_ = new TSafebrowser(this);
  browser_->setObjectName(Utf8("htmlview"));
  QPalette p = browser_->palette();
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  browser_->setPalette(p);
  browser_->document()->setDefaultFont(QFont(Utf8("Times New Roman"), 11));
  browser_->document()->setDefaultStyleSheet(Utf8("pre, tt, code, kbd { font-family: \"Courier New\", monospace; }"));
  browser_->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
  setCentralWidget(browser_);
  blocked_ = new QLabel(this);
  blocked_->setObjectName(Utf8("blockiert"));
  statusBar()->addPermanentWidget(blocked_);

  QMenu* file = menuBar()->addMenu(Utf8("&Datei"));
  // A checkable switch with an empty action; only Linkclicked reads its state, and it starts off,
  // so web links open nothing until it is turned on.
  links_ = Add(this, file, "&Links aktivieren", {}, [] {});
  links_->setCheckable(true);
  links_->setChecked(false);
  Add(this, file, "Ö&ffnen im Browser", QKeySequence(Utf8("Ctrl+O")), [this]() { Oeffnenimbrowser(); });
  QAction* answer = Add(this, file, "&Beantworten", {}, [this]() { Beantworten(); });
  // Decided once at construction: a hook set later does not enable the entry of a window already
  // open.
  answer->setEnabled(static_cast<bool>(Answerhook()));
  file->addSeparator();
  Add(this, file, "&Schließen", QKeySequence(Utf8("Ctrl+W")), [this]() { close(); });
  QMenu* view = menuBar()->addMenu(Utf8("&Ansicht"));
  Add(this, view, "Ver&größern", QKeySequence(Utf8("Ctrl+G")), [this]() { Vergroessern(); });
  Add(this, view, "Ver&kleinern", QKeySequence(Utf8("Ctrl+L")), [this]() { Verkleinern(); });
  QMenu* edit = menuBar()->addMenu(Utf8("&Bearbeiten"));
  Add(this, edit, "Kopieren", QKeySequence(Utf8("Ctrl+C")), [this]() { Kopieren(); });
  Add(this, edit, "Alles auswählen", QKeySequence(Utf8("Ctrl+A")), [this]() { browser_->selectAll(); });
  // A hidden entry: Ctrl+F searches the document (match case as the dialog says).
  TFindreplace* finder = Attachfindreplace(browser_, true);
  Add(this, edit, "&Suchen", QKeySequence(Utf8("Ctrl+F")), [finder]() { finder->Suchen(); })->setVisible(false);

  connect(browser_, &QTextBrowser::anchorClicked, this, &Thtmlviewform::Linkclicked);
  connect(browser_, &QTextBrowser::highlighted, this, [this](const QUrl& u) {
    hover_ = u.toString();
    Updatestatus();
  });
  connect(browser_, &TSafebrowser::remoteBlocked, this, [this](int) { Updatestatus(); });
}

bool Thtmlviewform::Loadfile(const std::string& path, const THtmlmessage& message) {
  std::string bytes;
  // A file that cannot be read leaves the window's state unchanged.
  if (!ReadWholeFile(path, bytes)) return false;
  path_ = path;
  message_ = message;
  std::vector<std::string> allowed = message.Files;
  // The page's own file is allowed as well as the message's saved parts.
  allowed.push_back(path);
  browser_->Allow(allowed);
  const QString os = QString::fromUtf8(OsPath(path));
  // The trailing "/" makes relative references resolve inside that directory instead of replacing
  // its last name.
  browser_->document()->setBaseUrl(QUrl::fromLocalFile(QFileInfo(os).absolutePath() + QLatin1Char('/')));
  // Allow and the base URL must be set before this call, because setHtml requests the resources
  // through loadResource while it builds the document.
  browser_->setHtml(Filetext(bytes));
  const QString title = browser_->documentTitle();
  setWindowTitle(title.isEmpty() ? QFileInfo(os).fileName() : title);
  Updatestatus();
  return true;
}

QString Thtmlviewform::Statustext() const {
  return statusBar()->currentMessage();
}

void Thtmlviewform::Updatestatus() {
  statusBar()->showMessage(hover_);
  const int n = browser_->Remoteblocked();
  // The count comes from the browser and stays beside the hover message; the label is empty while
  // the count is zero.
  blocked_->setText(n ? Utf8("Entfernte Inhalte blockiert: %1").arg(n) : QString());
}

// Collects the text of the first run of adjacent fragments whose anchor is href, in document
// order, and returns at the first fragment after that run. A later link to the same target adds
// nothing, and the result is empty when no fragment carries it.
QString Thtmlviewform::Anchortext(const QString& href) const {
  QString text;
  for (QTextBlock b = browser_->document()->begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.isValid() && f.charFormat().isAnchor() && f.charFormat().anchorHref() == href) text += f.text();
      else if (!text.isEmpty()) return text;
    }
  return text;
}

void Thtmlviewform::Linkclicked(const QUrl& url) {
  const QString target = url.toString();
  if (target.startsWith(QLatin1Char('#'))) {
    // In-page jumps work even with links switched off.
    browser_->scrollToAnchor(url.fragment());
    return;
  }
  // A new mail opens whether links are active or not.
  if (target.left(7).compare(Utf8("mailto:"), Qt::CaseInsensitive) == 0) {
    // The address after "mailto:" is percent-decoded and turned into program text; characters
    // Windows-1252 lacks become "?".
    if (Newmessagehook()) Newmessagehook()(FromQ(QUrl::fromPercentEncoding(target.mid(7).toUtf8())));
    return;
  }
  const QString scheme = url.scheme().toLower();
  const bool web = scheme == Utf8("http") || scheme == Utf8("https") || scheme == Utf8("ftp");
  // Other schemes, such as file, are never opened.
  if (!links_->isChecked() || !web) return;
  const QString shown = Shownhost(Anchortext(target));
  const QString real = url.host().toLower();
  if (!shown.isEmpty() && Bare(shown) != Bare(real)) {
    // The literal is split after "\xF6" because the hex escape would otherwise take the following
    // "ff" as more hex digits.
    const std::string q = "Der Link zeigt " + FromQ(shown) + " an, f\xFChrt aber zu:\r\n" + FromQ(target) +
                          "\r\n\r\nTrotzdem \xF6" "ffnen ?";
    if (!Questionbox(this, q)) return;
  }
  if (Openurlhook()) Openurlhook()(FromQ(target));
}

void Thtmlviewform::Oeffnenimbrowser() {
  if (!path_.empty()) compose::Openwithshell(path_, "", "");
}

std::function<void(const std::vector<std::string>&, const THtmlmessage&)>& Thtmlviewform::Answerhook() {
  static std::function<void(const std::vector<std::string>&, const THtmlmessage&)> h;
  return h;
}

void Thtmlviewform::Beantworten() {
  // Select all and copy leave the whole message on the clipboard; the selection is then cleared
  // again, keeping the cursor.
  browser_->selectAll();
  browser_->copy();
  const QString text = browser_->toPlainText();  // what the clipboard now holds
  QTextCursor c = browser_->textCursor();
  c.clearSelection();
  browser_->setTextCursor(c);
  // The hook gets the plain text as lines of program text, together with the message the window
  // was loaded with.
  if (Answerhook()) Answerhook()(compose::Splittextlines(FromQ(text)), message_);
}

void Thtmlviewform::Vergroessern() { browser_->zoomIn(1); }
void Thtmlviewform::Verkleinern() { browser_->zoomOut(1); }

void Thtmlviewform::Kopieren() { browser_->copy(); }

void Thtmlviewform::showEvent(QShowEvent* e) {
  // The placement is restored only on the first show, so hiding and showing again keeps where the
  // window was moved.
  if (!placed_) {
    placed_ = true;
    Restorewindowplacement(Placementframe(this));
  }
  QMainWindow::showEvent(e);
}

void Thtmlviewform::closeEvent(QCloseEvent* e) {
  // Saved only while visible, so a window closed before it was ever shown does not overwrite the
  // stored placement.
  if (isVisible()) Savewindowplacement(Placementframe(this));
  QMainWindow::closeEvent(e);
}

}  // namespace quill::reader
