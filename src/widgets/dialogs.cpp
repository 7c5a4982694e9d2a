/*
 * Routes each message box, question and chooser through DialogHooks first: when the matching hook
 * is set, its answer is returned and no Qt dialog opens; otherwise the Qt standard dialog runs.
 * File paths from the file choosers pass through Chosenpath, which refuses any name that does not
 * come back unchanged after conversion to program text. The file also holds the status line sink
 * that windows write to, the one-time loading of Qt's German translations, and opening the help
 * file.
 */
#include "widgets/dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <QMessageBox>
#include <QUrl>

#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"

namespace quill {

// A function-local static, so every caller shares one set of hooks; tests fill its members before
// the code under test opens a dialog.
TDialogHooks& DialogHooks() {
  static TDialogHooks hooks;
  return hooks;
}

namespace {
bool Box(QWidget* parent, TBoxKind kind, const std::string& text) {
  // The hook replaces the whole box, including the decision for a question.
  if (DialogHooks().Box) return DialogHooks().Box(parent, kind, text);
  const QString title = QStringLiteral("Quillpost");
  switch (kind) {
    case TBoxKind::Error:
      QMessageBox::critical(parent, title, ToQ(text));
      return true;
    case TBoxKind::Information:
      QMessageBox::information(parent, title, ToQ(text));
      return true;
    case TBoxKind::Question:
      return QMessageBox::question(parent, title, ToQ(text), QMessageBox::Yes | QMessageBox::No) ==
             QMessageBox::Yes;
  }
  // Reached only when kind holds a value outside the three enumerators.
  return false;
}
}  // namespace

void Errorbox(QWidget* parent, const std::string& text) { Box(parent, TBoxKind::Error, text); }
void Infobox(QWidget* parent, const std::string& text) { Box(parent, TBoxKind::Information, text); }
bool Questionbox(QWidget* parent, const std::string& text) {
  return Box(parent, TBoxKind::Question, text);
}

std::string Choosefile(QWidget* parent, bool save, const std::string& title,
                       const std::string& directory, const std::string& proposed,
                       const QString& filters) {
  if (DialogHooks().File) return DialogHooks().File(parent, save, title, directory, proposed, filters);
  // The start of the dialog is the directory alone, or the directory with a trailing slash
  // followed by the proposed name.
  QString start = ToQ(proposed.empty() ? directory : IncludeTrailingSlash(directory) + proposed);
  // A proposed name that already holds a "/" counts as a full path and replaces the start, so
  // directory is ignored then.
  if (proposed.find('/') != std::string::npos) start = ToQ(proposed);
  const QString chosen = save ? QFileDialog::getSaveFileName(parent, ToQ(title), start, filters)
                              : QFileDialog::getOpenFileName(parent, ToQ(title), start, filters);
  // A cancelled dialog gives an empty QString, which Chosenpath turns into "".
  return Chosenpath(parent, chosen);
}

int Yesnocancelbox(QWidget* parent, const std::string& text) {
  if (DialogHooks().Yesnocancel) return DialogHooks().Yesnocancel(parent, text);
  // NoButton leaves only the three buttons added below.
  QMessageBox box(QMessageBox::Question, QStringLiteral("Quillpost"), ToQ(text), QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QString::fromUtf8("&Ja"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QString::fromUtf8("&Nein"), QMessageBox::NoRole);
  QPushButton* cancel = box.addButton(QString::fromUtf8("Abbrechen"), QMessageBox::RejectRole);
  box.setDefaultButton(yes);
  // Anything other than yes or no, such as Escape or closing the box, falls through to
  // kAnswerCancel.
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == yes) return kAnswerYes;
  if (box.clickedButton() == no) return kAnswerNo;
  return kAnswerCancel;
}

bool Inputbox(QWidget* parent, const std::string& title, const std::string& prompt, std::string& value) {
  if (DialogHooks().Input) return DialogHooks().Input(parent, title, prompt, value);
  bool ok = false;
  const QString text = QInputDialog::getText(parent, ToQ(title), ToQ(prompt), QLineEdit::Normal, ToQ(value), &ok);
  // On cancel, value keeps the text it came in with.
  if (!ok) return false;
  value = FromQ(text);
  return true;
}

std::string Chosenpath(QWidget* parent, const QString& path) {
  if (path.isEmpty()) return {};
  const std::string program = FromQ(path);
  // Converting back and comparing with the original catches characters the program text cannot
  // hold; such a name would open a different file.
  if (ToQ(program) != path) {
    Errorbox(parent, "Die Datei " + program + "\r\nkann nicht verwendet werden: ihr Name enth\xE4lt Zeichen, "
                     "die Quillpost nicht speichern kann. Bitte benennen Sie die Datei um.");
    return {};
  }
  return program;
}

std::vector<std::string> Choosefiles(QWidget* parent, const std::string& title, const std::string& directory,
                                     const QString& filters) {
  if (DialogHooks().Files) return DialogHooks().Files(parent, title, directory, filters);
  std::vector<std::string> out;
  for (const QString& f : QFileDialog::getOpenFileNames(parent, ToQ(title), ToQ(directory), filters)) {
    const std::string p = Chosenpath(parent, f);
    // Refused names are dropped and the rest kept, with one error box per refused file.
    if (!p.empty()) out.push_back(p);
  }
  return out;
}

std::string Choosedirectory(QWidget* parent, const std::string& title, const std::string& start) {
  if (DialogHooks().Folder) return DialogHooks().Folder(parent, title, start);
  // The chosen folder is converted without the Chosenpath check; a cancelled dialog gives "".
  return FromQ(QFileDialog::getExistingDirectory(parent, ToQ(title), ToQ(start)));
}

bool Installqttranslations() {
  // Set only after a successful load, so later calls return true at once, while a failed load
  // leaves it null and the next call tries again.
  static QTranslator* translator = nullptr;
  if (translator) return true;
  // Parented to the application instance, so the translator lives as long as the application.
  auto* t = new QTranslator(QCoreApplication::instance());
  if (!t->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  translator = t;
  return true;
}

// One static sink for the whole program; when nothing has been assigned, Showstatus drops the
// text.
std::function<void(const std::string&)>& Statusline() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

void Showstatus(const std::string& text) {
  if (Statusline()) Statusline()(text);
}

void Showhelp(int context) {
  (void)context;  // the help file has no topic addressing on this desktop
  // An existing file is handed to the desktop's default handler for it.
  const std::string file = Paths().Programdirectory + "Quillpost.HLP";
  if (FileExists(file))
    QDesktopServices::openUrl(QUrl::fromLocalFile(ToQ(file)));
  else
    Showstatus("Hilfe: die Hilfedatei " + file + " ist noch nicht vorhanden.");
}

}  // namespace quill
