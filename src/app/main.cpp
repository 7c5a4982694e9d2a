// Start-up: locate the data directory, make sure only one copy runs, create
// the windows in their fixed order, act on the command line, run.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <memory>
#include <random>

#include "app/mainwindow.h"
#include "app/singleinstance.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

// Errors no window caught are shown plainly instead of ending the program.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* e) override {
    try {
      return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
      QMessageBox::critical(nullptr, QStringLiteral("Quillpost"),
                            quill::Utf8("Ein Fehler ist aufgetreten:\n") + QString::fromLocal8Bit(ex.what()));
    } catch (...) {
      QMessageBox::critical(nullptr, QStringLiteral("Quillpost"), quill::Utf8("Ein unbekannter Fehler ist aufgetreten."));
    }
    return false;
  }
};

void OnSignal(int) {
  char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_pipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quill;
  // Module initialisation, before any window exists.
  const std::string programdir = ExecutableDirectory();
  Locatedatadirectory(ApplicationDataFolder(), programdir);
  Paths().Documentsdirectory = DocumentsFolder();
  Registerprogrampath(Paths().Documentsdirectory, programdir + kProgramName);
  std::srand(std::random_device{}());

  TApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillpost"));
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's own dialogs and buttons (file, folder, font, colour, print, "Cancel")
  // speak German like the rest of the program.
  Installqttranslations();

  std::vector<std::string> params;
  QStringList qparams;
  for (int i = 1; i < argc; ++i) {
    params.push_back(FromQ(QString::fromLocal8Bit(argv[i])));
    qparams << QString::fromLocal8Bit(argv[i]);
  }

  TSingleInstance instance(TSingleInstance::NameFor(QStringLiteral("quillpost"), ToQ(Paths().Datadirectory)));
  if (instance.HandOver(qparams.mid(0, 10), 3000)) return 0;  // the running copy takes over

  // A logout or kill ends the program as its close box does.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_pipe) == 0) {
    struct sigaction sa{};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
  }

  int rc = 0;
  std::unique_ptr<Tmailprogramm> window;
  bool terminated = false;
  if (g_signal_pipe[0] >= 0) {
    auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&window, &terminated]() {
      char c;
      [[maybe_unused]] ssize_t n = ::read(g_signal_pipe[0], &c, 1);
      terminated = true;
      // A message box still open must not hold the program.
      while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        if (QApplication::activeModalWidget() == modal) break;
      }
      if (window) {
        window->Terminating = true;
        window->close();
      }
      else
        QCoreApplication::exit(0);
    });
  }
  try {
    window = std::make_unique<Tmailprogramm>(&instance);
    window->Createmailboxwindow();
  } catch (const std::exception& e) {
    // Without a usable data directory there is nothing the program can do.
    QMessageBox::critical(nullptr, QStringLiteral("Quillpost"),
                          Utf8("Das Datenverzeichnis %1 kann nicht benutzt werden:\n%2")
                              .arg(ToQ(Paths().Datadirectory), QString::fromLocal8Bit(e.what())));
    return 1;
  }
  if (!terminated) {
    Tmailprogramm& main_window = *window;
    main_window.show();
    main_window.ProcessCommandLine(params);
    // The program ends when the main window closes, also when it sits in the tray.
    QObject::connect(&main_window, &Tmailprogramm::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    rc = app.exec();
  }
  window.reset();
  DeleteFile(Paths().Datadirectory + "temp.idx");
  return rc;
}
