/*
 * Gives each settings test a fresh Quillpost folder inside a new temporary directory and points
 * Paths() at it; every message box text is recorded in boxes and answered with answer, and the
 * destructor resets the dialog hooks.
 */
#pragma once
// A fresh data directory for a settings dialog, and the message boxes it
// shows collected instead of shown.
#include <QDir>
#include <QWidget>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/paths.h"
#include "widgets/dialogs.h"

namespace quill::test {

inline std::string TempDir() {
  char tmpl[] = "/tmp/quill-settings-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

struct SettingsFixture {
  std::string dir = TempDir() + "Quillpost/";
  std::vector<std::string> boxes;
  bool answer = true;
  SettingsFixture() {
    QDir().mkpath(QString::fromUtf8(dir.c_str()));
    Paths().Datadirectory = dir;
    Paths().Settingsfile = dir + "quillpost.ini";
    // Instead of showing a box, the hook keeps the text and returns answer as the user's reply.
    DialogHooks().Box = [this](QWidget*, TBoxKind, const std::string& text) {
      boxes.push_back(text);
      return answer;
    };
  }
  ~SettingsFixture() { DialogHooks() = {}; }
};

inline void Screenshot(QWidget* w, const char* name) {
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/") + QString::fromUtf8(name) +
                 QStringLiteral(".png"));
}

}  // namespace quill::test
