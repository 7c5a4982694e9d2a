#include "compose/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "platform/files.h"
#include "platform/qtext.h"

namespace quill::compose {

namespace {

QString Ospathq(const std::string& path) { return QString::fromStdString(OsPath(path)); }

// "http://...", "mailto:...": a scheme of two or more letters before a colon
// (one letter would be a drive, which has no meaning here).
bool Isaddress(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int Openwithshell(const std::string& file, const std::string& parameters,
                  const std::string& directory, int showmode) {
  (void)showmode;
  if (file.empty()) return kShellFileNotFound;
  if (Isaddress(file) && parameters.empty()) {
    const QUrl url(ToQ(file), QUrl::TolerantMode);
    if (!url.isValid()) return kShellFileNotFound;
    return QDesktopServices::openUrl(url) ? kShellOk : kShellNoAssociation;
  }

  QString path = Ospathq(file);
  if (QFileInfo(path).isRelative() && !directory.empty())
    path = QDir(Ospathq(directory)).filePath(path);
  const QFileInfo info(path);

  // Without parameters a file is only ever handed to the desktop, never run
  // itself, so an executable attachment is not started by opening it.
  if (!parameters.empty()) {
    QString program = path;
    if (!info.exists()) {
      // A bare program name is looked up on the search path.
      if (file.find('/') != std::string::npos) return kShellFileNotFound;
      program = ToQ(file);
    }
    const QStringList args{ToQ(parameters)};
    const QString workdir = directory.empty() ? QString() : Ospathq(directory);
    return QProcess::startDetached(program, args, workdir) ? kShellOk : kShellFileNotFound;
  }

  if (!info.exists()) return kShellFileNotFound;
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))
             ? kShellOk
             : kShellNoAssociation;
}

}  // namespace quill::compose
