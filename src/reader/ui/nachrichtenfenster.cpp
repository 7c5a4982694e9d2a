/*
 * Shows a received message read-only in a text editor, with subject, date, sender, recipient and
 * size in two rows of panels beneath it. Setmessage stores the header texts and lines; showEvent
 * copies them into the panels, enables the reply, forward and prepared-answer commands only when
 * their hooks are set, and fits the height. Saving, printing and forwarding first call Addheader,
 * which puts the header lines at the top of the body once per showing, so those paths all work on
 * the same text. Links and selected addresses or web addresses go out through static hooks that
 * all such windows share.
 */
#include "reader/ui/nachrichtenfenster.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include "compose/mailroutines.h"
#include "message/codecs.h"
#include "config/miscsettings.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/listfont.h"
#include "widgets/texteditor.h"
#include "widgets/textreplacedialog.h"

namespace quill::reader {

namespace {

bool Startsnocase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool Isweb(const std::string& text) { return Startsnocase(text, "http://") || Startsnocase(text, "https://"); }

}  // namespace

std::function<void(const std::string&)>& Tnachrichtenfenster::Newmessagehook() {
  // One function-local hook shared by every message window. It stays empty, and links do nothing,
  // until the program assigns it.
  static std::function<void(const std::string&)> h;
  return h;
}

std::function<void(const std::string&)>& Tnachrichtenfenster::Openurlhook() {
  static std::function<void(const std::string&)> h;
  return h;
}

Tnachrichtenfenster::Tnachrichtenfenster(QWidget* parent) : QMainWindow(parent) {
  setObjectName(Utf8("nachrichtenfenster"));
  // Marks the window so Schliessen can find every message window in the application.
  setProperty("quillOutputWindow", true);
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Utf8("Nachricht"));
  resize(700, 500);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  body = new TTexteditor(central);
  body->setObjectName(Utf8("body"));
  body->setReadOnly(true);
  body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  body->SetWordwrap(true);
  body->SetHighlightlinks(true);
  body->setFont(Listqfont());
  body->SetRightmargin(Miscsettings().Zeilenbreite);
  body->setProperty("quillListfont", true);
  body->setProperty("quillLinewidth", true);
  // The event filter sees mouse presses on the text area before the editor handles them (see
  // eventFilter).
  body->viewport()->installEventFilter(this);
  connect(body, &TTexteditor::linkClicked, this, [this](const QString& l) { Linkclicked(FromQ(l)); });
  layout->addWidget(body, 1);
  // Two bars of five panels. Index 1 and 3 in each bar hold values next to their captions at 0 and
  // 2. [0][4] is the size caption, [1][4] the size value, and only that last column stretches.
  const char* captions[2][5] = {{"Betreff:", "", "Datum:", "", "Größe"}, {"Von:", "", "An:", "", ""}};
  for (int bar = 0; bar < 2; ++bar) {
    auto* row = new QWidget(central);
    row->setObjectName(bar == 0 ? Utf8("statusoben") : Utf8("statusunten"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(2, 0, 2, 0);
    h->setSpacing(2);
    for (int i = 0; i < 5; ++i) {
      auto* l = new QLabel(Utf8(captions[bar][i]), row);
      l->setFrameShape(QFrame::Panel);
      l->setFrameShadow(QFrame::Sunken);
      l->setTextInteractionFlags(Qt::TextSelectableByMouse);
      panels_[bar][i] = l;
      h->addWidget(l, i == 4 ? 1 : 0);
    }
    layout->addWidget(row);
  }
  setCentralWidget(central);

  QToolBar* tools = addToolBar(Utf8("Werkzeuge"));
  tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tools->setMovable(false);
  auto add = [this, tools](QMenu* menu, const char* caption, const char* key, std::function<void()> f,
                           bool tool = false) {
    QAction* a = menu->addAction(Utf8(caption));
    if (key && *key) {
      a->setShortcut(QKeySequence(Utf8(key)));
      // Shortcuts act only while focus is inside this window, so with several message windows open
      // a key press reaches just the focused one.
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    if (f)
      connect(a, &QAction::triggered, this, [f]() { f(); });
    else
      a->setEnabled(false);
    addAction(a);
    if (tool) tools->addAction(a);
    // commands_ is the list Command() searches by caption.
    commands_.push_back(a);
    return a;
  };
  QMenu* mail = menuBar()->addMenu(Utf8("&Mail"));
  add(mail, "&Speichern", "Ctrl+S", [this]() { Speichern(); }, true);
  add(mail, "&Drucken", "Ctrl+D", [this]() { Drucken(); }, true);
  mail->addSeparator();
  add(mail, "&Beantworten", "Ctrl+B", [this]() { Beantworten(); }, true);
  add(mail, "&Weiterleiten", "", [this]() { Weiterleiten(); }, true);
  add(mail, "Vorgefertigte Antwort", "Ctrl+V", [this]() {
    if (Preparedhook) Preparedhook();
  });
  mail->addSeparator();
  add(mail, "Sch&liessen", "Ctrl+W", [this]() { Schliessen(); });
  QMenu* edit = menuBar()->addMenu(Utf8("&Bearbeiten"));
  add(edit, "&Alles Auswählen", "Ctrl+A", [this]() { body->selectAll(); });
  add(edit, "&Kopieren", "Ctrl+Ins", [this]() { body->copy(); }, true);
  QAction* mark = add(edit, "&Links markieren", "Ctrl+L", nullptr, true);
  mark->setStatusTip(Utf8("Suche alle Links und markiere Sie"));
  edit->addSeparator();
  // Search only: the find dialog never replaces in a received message.
  finder_ = Attachfindreplace(body, true);
  add(edit, "&Suchen", "Ctrl+F", [this]() { finder_->Suchen(); }, true);
  add(edit, "&Weitersuchen", "Ctrl+G", [this]() { finder_->Weitersuchen(); });
  QMenu* help = menuBar()->addMenu(Utf8("&Hilfe"));
  add(help, "&Hilfe", "", []() { Showhelp(0); });
}

QAction* Tnachrichtenfenster::Command(const QString& caption) const {
  for (QAction* a : commands_) {
    QString t = a->text();
    t.remove(QLatin1Char('&'));
    // The '&' markers are removed before comparing, so "Beantworten" finds "&Beantworten".
    // showEvent uses the result without a null check, so the captions passed there must match the
    // menu texts.
    if (t == caption) return a;
  }
  return nullptr;
}

void Tnachrichtenfenster::Setmessage(const std::string& from, const std::string& to, const std::string& subject,
                                     const std::string& date, int size, const std::vector<std::string>& text) {
  Fromtext = from;
  Totext = to;
  Subjecttext = subject;
  Datetext = date;
  // The size is shown as text, e.g. 2048 becomes "2048 Bytes".
  Sizetext = std::to_string(size) + " Bytes";
  body->SetLines(text);
  setWindowTitle(ToQ(subject));
}

void Tnachrichtenfenster::Beantworten() {
  // The reply quotes a copy: the window keeps showing the message, and a
  // second answer quotes the message again, not the first reply.
  if (Answerhook) Answerhook(body->Lines());
}

void Tnachrichtenfenster::Weiterleiten() {
  if (!Forwardhook) return;
  TForward f;
  f.Caption = Fromtext + " : " + Subjecttext;
  f.Subject = Subjecttext;
  f.Body = Forwardtext(Miscsettings().Zeilenbreite);
  if (Pickrecipient) {
    std::string picked;
    Pickrecipient(picked);
    const compose::TAddress a = compose::Splitaddress(picked);
    if (!a.Address.empty() || !a.Name.empty()) f.To = Formataddress(a.Name, a.Address);
  }
  // The mail goes out under the user's own address (not the forwarded
  // sender's: servers refuse it, and replies would go to the author), with
  // the message's saved files that are still there attached.
  for (const auto& a : Attachments)
    if (FileExists(a)) f.Attachments.push_back(a);
  Forwardhook(f);
}

void Tnachrichtenfenster::showEvent(QShowEvent* e) {
  // Commands whose hook is unset are disabled each time the window is shown, so a menu entry never
  // triggers an empty hook.
  Command(Utf8("Beantworten"))->setEnabled(static_cast<bool>(Answerhook));
  Command(Utf8("Weiterleiten"))->setEnabled(static_cast<bool>(Forwardhook));
  Command(Utf8("Vorgefertigte Antwort"))->setEnabled(static_cast<bool>(Preparedhook));
  panels_[0][1]->setText(ToQ(Subjecttext));
  panels_[0][3]->setText(ToQ(Datetext));
  panels_[1][1]->setText(ToQ(Fromtext));
  panels_[1][3]->setText(ToQ(Totext));
  panels_[1][4]->setText(ToQ(Sizetext));
  // A new showing starts without the header lines in the body.
  headeradded_ = false;
  QTextCursor c = body->textCursor();
  c.movePosition(QTextCursor::Start);
  body->setTextCursor(c);
  body->ensureCursorVisible();
  Fitheight();
  Layoutpanels();
  QMainWindow::showEvent(e);
}

void Tnachrichtenfenster::Fitheight() {
  // As tall as the text needs, but never taller than the screen.
  const int lines = std::max(1, body->Linecount());
  // Height of the text plus a fixed 155 pixels for menu, toolbar and panels. With a 16-pixel line,
  // 30 lines give 480 + 155 = 635, which fits a 768-pixel screen. 50 lines give 955, so the height
  // becomes 768 − 36 = 732.
  const int wanted = lines * QFontMetrics(body->font()).height() + 155;
  QScreen* sc = screen() ? screen() : QGuiApplication::primaryScreen();
  const int screenheight = sc ? sc->availableGeometry().height() : 768;
  // Inside an MDI area the sub-window frame is resized instead, and it is kept no taller than the
  // area holding it.
  QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
  const int h = wanted > screenheight ? screenheight - 36 : wanted;
  if (frame == this) {
    resize(width(), h);
    // Only a top-level window is centred on its screen.
    if (sc && !parentWidget()) move(sc->availableGeometry().center() - rect().center());
  } else {
    frame->resize(frame->width(), std::min(h, frame->parentWidget() ? frame->parentWidget()->height() : h));
  }
}

void Tnachrichtenfenster::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  Layoutpanels();
}

void Tnachrichtenfenster::Layoutpanels() {
  // The four value panels share the width left after 220 pixels for captions. At 700 pixels each
  // gets 240; below 300 pixels the 40-pixel floor applies.
  const int w = std::max(40, (width() - 220) / 2);
  for (int bar = 0; bar < 2; ++bar)
    for (int i : {1, 3}) panels_[bar][i]->setFixedWidth(w);
  panels_[1][4]->setMinimumWidth(std::min(w, 200));
}

void Tnachrichtenfenster::Addheader() {
  // Guards against a second header when saving, printing and forwarding follow each other in one
  // showing.
  if (headeradded_) return;
  headeradded_ = true;
  std::vector<std::string> lines = {"Datum   : " + Datetext, "Von     : " + Fromtext, "An      : " + Totext,
                                    "Betreff : " + Subjecttext};
  const std::vector<std::string> text = body->Lines();
  lines.insert(lines.end(), text.begin(), text.end());
  body->SetLines(lines);
}

std::vector<std::string> Tnachrichtenfenster::Forwardtext(int width) {
  Addheader();
  std::vector<std::string> text = {"Diese Mail wurde geschickt an ", Totext, "und wurde an Sie weitergeleitet :", "",
                                   "------- Beginn der Orginal Nachricht ------"};
  for (const auto& line : body->Lines())
    if (line.rfind("Y-Attachment=", 0) != 0) text.push_back(line);
  text.emplace_back("------- Ende der Orginal Nachricht ------");
  // Long lines are broken at blanks to the configured line width before the text goes into the new
  // mail.
  compose::Wrapatblanks(text, width);
  return text;
}

bool Tnachrichtenfenster::Speichern() {
  Addheader();
  const std::string file =
      Choosefile(this, true, "Nachricht speichern", "", Subjecttext.empty() ? "Nachricht.txt" : compose::Safefilename(Subjecttext) + ".txt",
                 Utf8("Textdateien (*.txt);;E-Mails (*.eml);;Alle Dateien (*)"));
  // Cancelling the file dialog returns false just as a failed write does.
  if (file.empty()) return false;
  if (!WriteFileAtomic(file, body->Text() + "\r\n")) {
    Errorbox(this, "Die Datei " + file + " kann nicht geschrieben werden.");
    return false;
  }
  return true;
}

void Tnachrichtenfenster::Drucken(QPrinter* printer) {
  Addheader();
  QPrinter own;
  // A printer passed in is used without asking. Otherwise the print dialog chooses a local
  // printer, and cancelling it prints nothing.
  if (!printer) {
    QPrintDialog d(&own, this);
    if (d.exec() != QDialog::Accepted) return;
    printer = &own;
  }
  printer->setDocName(ToQ(Subjecttext));
  QTextDocument doc;
  doc.setDefaultFont(body->font());
  // The printout is the subject, a blank line, then the body with the header lines Addheader put
  // at its top.
  doc.setPlainText(ToQ(Subjecttext) + Utf8("\n\n") + ToQ(compose::Jointextlines(body->Lines())));
  doc.print(printer);  // a failure leaves nothing to report
}

void Tnachrichtenfenster::Schliessen() {
  // Closes every message window in the application, not just this one. A window inside an MDI area
  // closes through its sub-window frame.
  for (QWidget* w : QApplication::allWidgets()) {
    if (!w->property("quillOutputWindow").toBool()) continue;
    if (auto* sw = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
      sw->close();
    else
      w->close();
  }
}

void Tnachrichtenfenster::Selectionpressed() {
  const std::string sel = body->Selectedtext();
  if (sel.empty()) return;
  if (sel.find('@') != std::string::npos) {
    const compose::TAddress a = compose::Splitaddress(sel);
    if (Newmessagehook()) Newmessagehook()(a.Address);
  } else if (Isweb(sel)) {
    if (Openurlhook()) Openurlhook()(sel);
  }
}

void Tnachrichtenfenster::Linkclicked(const std::string& link) {
  if (Isweb(link) || Startsnocase(link, "www.")) {
    if (Openurlhook()) Openurlhook()(Startsnocase(link, "www.") ? "http://" + link : link);
  } else if (link.find('@') != std::string::npos) {
    // "mailto:" is seven characters long and is removed before the address is split out.
    const std::string address = Startsnocase(link, "mailto:") ? link.substr(7) : link;
    if (Newmessagehook()) Newmessagehook()(compose::Splitaddress(address).Address);
  }
}

bool Tnachrichtenfenster::eventFilter(QObject* watched, QEvent* event) {
  // Checked on the left-button press, while the old selection is still in place, so the selected
  // text is acted on before the click clears it.
  if (watched == body->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && body->Selectionlength() > 0)
    Selectionpressed();
  // The event is passed on, so the press still reaches the text area normally.
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace quill::reader
