/*
 * Builds two output windows: a text window whose editor shows lines loaded from a file or handed
 * in, and a picture window that shows and saves one pixmap. In the text window a left press on the
 * editor's viewport outside an existing selection sends that selection to Selectionpressed.
 * Selectionpressed either puts a formatted address on the clipboard and calls the new-message
 * hook, or hands a web address to the URL hook. Saving runs Speichern, then Speichernunter when
 * there is no file name, then Writeto, which clears the modified mark only after a successful
 * write. Both windows restore their placement on their first show and save it on close, through
 * Placementframe.
 */
#include "widgets/textwindows.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QUrl>

#include "compose/mailroutines.h"
#include "config/miscsettings.h"
#include "config/paths.h"
#include "config/users.h"
#include "message/codecs.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/listfont.h"
#include "widgets/placement.h"
#include "widgets/texteditor.h"

namespace quill {

namespace {
// The file dialog filters, shared by opening and saving text.
const QString kTextFilters = QStringLiteral("Alle Dateien (*);;Textdateien (*.txt *.log)");

// Creates a menu entry that runs f. The shortcut is limited to the owner and its children, so each
// open window answers only its own keys. The action is also added to the owner so the shortcut is
// bound to that window.
QAction* Add(QWidget* owner, QMenu* menu, const char* caption, const QKeySequence& key,
             std::function<void()> f) {
  QAction* a = menu->addAction(Utf8(caption));
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  }
  QObject::connect(a, &QAction::triggered, owner, [f]() { f(); });
  owner->addAction(a);
  return a;
}
}  // namespace

QWidget* Placementframe(QWidget* window) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
    // An unnamed sub-window takes the window's object name so its placement is stored under that
    // name; a name it already has is kept.
    if (sub->objectName().isEmpty()) sub->setObjectName(window->objectName());
    return sub;
  }
  return window;
}

// --------------------------------------------------------------- Tmaileditform

Tmaileditform::Tmaileditform(QWidget* parent) : QMainWindow(parent) {
  setObjectName(Utf8("maileditform"));
  setProperty("quillOutputWindow", true);
  setAttribute(Qt::WA_DeleteOnClose);
  resize(640, 480);
  nachricht = new TTexteditor(this);
  nachricht->setObjectName(Utf8("nachricht"));
  nachricht->SetWordwrap(true);
  nachricht->SetHighlightlinks(true);
  nachricht->setFont(Listqfont());
  nachricht->SetRightmargin(Miscsettings().Zeilenbreite);
  nachricht->setProperty("quillListfont", true);
  nachricht->setProperty("quillLinewidth", true);
  // Mouse presses arrive at the viewport rather than the editor itself, so the filter for
  // eventFilter is installed there.
  nachricht->viewport()->installEventFilter(this);
  setCentralWidget(nachricht);

  QMenu* file = menuBar()->addMenu(Utf8("&Datei"));
  Add(this, file, "&Neu", QKeySequence(Utf8("Ctrl+N")), [this]() { Neu(); });
  Add(this, file, "Ö&ffnen", QKeySequence(Utf8("Ctrl+O")), [this]() { Oeffnen(); });
  Add(this, file, "&Speichern", QKeySequence(Utf8("Ctrl+S")), [this]() { Speichern(); });
  Add(this, file, "Speichern &unter", QKeySequence(Utf8("Ctrl+U")), [this]() { Speichernunter(); });
  file->addSeparator();
  Add(this, file, "Sch&liesen", QKeySequence(Utf8("Ctrl+W")), [this]() { close(); });
  QMenu* edit = menuBar()->addMenu(Utf8("&Bearbeiten"));
  Add(this, edit, "&Rückgängig", QKeySequence(Utf8("Alt+Backspace")), [this]() { nachricht->undo(); });
  edit->addSeparator();
  Add(this, edit, "&Kopieren", QKeySequence(Utf8("Ctrl+C")), [this]() { nachricht->copy(); });
  Add(this, edit, "&Ausschneiden", QKeySequence(Utf8("Ctrl+X")), [this]() { nachricht->cut(); });
  Add(this, edit, "&Einfügen", QKeySequence(Utf8("Ctrl+P")), [this]() { nachricht->paste(); });
  Add(this, edit, "Alles auswählen", QKeySequence(Utf8("Ctrl+A")), [this]() { nachricht->selectAll(); });
  QMenu* help = menuBar()->addMenu(Utf8("&Hilfe"));
  Add(this, help, "&Hilfe", QKeySequence(Qt::Key_F1), []() { Showhelp(0); });
}

// A function-local static, so every text window shares one hook. It is empty until set, which is
// why Selectionpressed checks it before calling.
std::function<void()>& Tmaileditform::Newmessagehook() {
  static std::function<void()> hook;
  return hook;
}

// Opens through the desktop by default; assigning to the returned reference replaces that for all
// windows.
std::function<void(const std::string&)>& Tmaileditform::Openurlhook() {
  static std::function<void(const std::string&)> hook = [](const std::string& url) {
    QDesktopServices::openUrl(QUrl(ToQ(url)));
  };
  return hook;
}

// An empty path or an unreadable file returns false, leaving the text, Filename and title as they
// were.
bool Tmaileditform::Loadfile(const std::string& path, bool html) {
  std::string text;
  if (path.empty() || !ReadWholeFile(path, text)) return false;
  if (html) text = compose::Decodeentities(compose::Htmltotext(text));
  nachricht->SetLines(compose::Splittextlines(text));
  Filename = path;
  setWindowTitle(ToQ(path));
  return true;
}

void Tmaileditform::Setlines(const std::vector<std::string>& lines) {
  nachricht->SetLines(lines);
}

void Tmaileditform::Neu() {
  nachricht->SetLines({});
  nachricht->SetModified(false);
}

void Tmaileditform::Oeffnen() {
  const std::string chosen =
      Choosefile(this, false, "Textdatei \xF6" "ffnen", Activeuser().Attachmentdir, "", kTextFilters);
  if (chosen.empty()) return;  // the text in the window stays as it is, with its mark
  if (!Loadfile(chosen, false)) Errorbox(this, "Fehler beim Anzeigen von " + chosen);
}

// On a failed write the modified mark stays. Filename is left alone here; the callers set it.
bool Tmaileditform::Writeto(const std::string& path) {
  if (!WriteFileAtomic(path, compose::Jointextlines(nachricht->Lines()))) {
    Errorbox(this, "Datei " + path + " kann nicht gespeichert werden !");
    return false;
  }
  nachricht->SetModified(false);
  return true;
}

bool Tmaileditform::Speichern() {
  if (Filename.empty()) return Speichernunter();
  return Writeto(Filename);
}

// The current file's name is proposed. Filename and title change only after a successful write, so
// a failed write leaves the window tied to its old file.
bool Tmaileditform::Speichernunter() {
  const std::string chosen = Choosefile(this, true, "Text speichern", Activeuser().Attachmentdir,
                                        ExtractFileName(Filename), kTextFilters);
  // A cancelled save keeps the modified mark: the text is not on disk.
  if (chosen.empty() || !Writeto(chosen)) return false;
  Filename = chosen;
  setWindowTitle(ToQ(chosen));
  return true;
}

void Tmaileditform::Selectionpressed() {
  const std::string sel = nachricht->Selectedtext();
  if (sel.empty()) return;
  if (sel.find('@') != std::string::npos) {
    const compose::TAddress a = compose::Splitaddress(sel);
    QGuiApplication::clipboard()->setText(ToQ(Formataddress(a.Name, a.Address)));
    if (Newmessagehook()) Newmessagehook()();
    return;
  }
  std::string head = sel.substr(0, 8);
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Secure web addresses open as plain ones do.
  if ((head.rfind("http://", 0) == 0 || head == "https://") && Openurlhook()) Openurlhook()(sel);
}

// The filter runs before the viewport handles the press, so Selectionpressed still sees the
// selection. The event is always passed on afterwards, so the editor gets the press too. A press
// exactly at the selection's start or end counts as inside.
bool Tmaileditform::eventFilter(QObject* watched, QEvent* event) {
  if (watched == nachricht->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
      nachricht->textCursor().hasSelection()) {
    // Clicking outside the selection acts on it; inside, a drag may start.
    const int pos = nachricht->cursorForPosition(static_cast<QMouseEvent*>(event)->position().toPoint()).position();
    const QTextCursor c = nachricht->textCursor();
    if (pos < c.selectionStart() || pos > c.selectionEnd()) Selectionpressed();
  }
  return QMainWindow::eventFilter(watched, event);
}

void Tmaileditform::showEvent(QShowEvent* e) {
  // placed_ makes the saved placement apply on the first show only; a window shown again after
  // hiding keeps where it was.
  if (!placed_) {
    placed_ = true;
    Restorewindowplacement(Placementframe(this));
  }
  QMainWindow::showEvent(e);
}

void Tmaileditform::closeEvent(QCloseEvent* e) {
  // When the text is modified, saving is tried first, which may itself ask for a name. Only if
  // saving fails or is cancelled is the user asked, and "no" keeps the window open. Placement is
  // saved and closed emitted only when the close is accepted.
  if (nachricht->Modified() && !Speichern() &&
      !Questionbox(this, "Der Text wurde nicht gespeichert. Fenster trotzdem schlie\xDF" "en ?")) {
    e->ignore();
    return;
  }
  Savewindowplacement(Placementframe(this));
  e->accept();
  emit closed();
}

// ------------------------------------------------------------ Tleeres_Formular

Tleeres_Formular::Tleeres_Formular(QWidget* parent) : QMainWindow(parent) {
  setObjectName(Utf8("leeres_Formular"));
  setProperty("quillOutputWindow", true);
  setAttribute(Qt::WA_DeleteOnClose);
  Image1 = new QLabel(this);
  Image1->setObjectName(Utf8("Image1"));
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setCentralWidget(Image1);
  // A right click shows the two actions added below as the context menu.
  setContextMenuPolicy(Qt::ActionsContextMenu);
  QAction* save = new QAction(Utf8("Speichern unter..."), this);
  connect(save, &QAction::triggered, this, [this]() { Speichernunter(); });
  addAction(save);
  QAction* close = new QAction(Utf8("Schließen"), this);
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);
}

// picture_ and the title change only when the load succeeds; the window is then sized to the
// picture.
bool Tleeres_Formular::Loadpicture(const std::string& path) {
  if (!FileExists(path)) return false;
  QPixmap pm;
  if (!pm.load(ToQ(path))) return false;
  picture_ = pm;
  Image1->setPixmap(pm);
  setWindowTitle(ToQ(path));
  resize(pm.size());
  return true;
}

bool Tleeres_Formular::Speichernunter() {
  // The proposed name is the window title, which after Loadpicture is the picture's full path.
  const std::string chosen = Choosefile(this, true, "Bild speichern", Paths().Datadirectory,
                                        FromQ(windowTitle()),
                                        Utf8("Bilder (*.png *.jpg *.jpeg *.bmp *.gif);;Alle Dateien (*)"));
  if (chosen.empty()) return false;
  // A window that never loaded a picture has a null pixmap and reports the same error as a failed
  // write.
  if (picture_.isNull() || !picture_.save(ToQ(chosen))) {
    Errorbox(this, "Bild " + chosen + " kann nicht gespeichert werden !");
    return false;
  }
  return true;
}

void Tleeres_Formular::showEvent(QShowEvent* e) {
  if (!placed_) {
    placed_ = true;
    // The window takes the picture's size; only the position is remembered.
    QWidget* f = Placementframe(this);
    // The frame's size is read before the placement is restored and put back after it.
    const QSize size = f->size();
    Restorewindowplacement(f);
    f->resize(size);
  }
  QMainWindow::showEvent(e);
}

void Tleeres_Formular::closeEvent(QCloseEvent* e) {
  // Closing is always accepted here. Unlike the text window, no closed signal is sent.
  Savewindowplacement(Placementframe(this));
  e->accept();
}

}  // namespace quill
