#pragma once
// Only one copy of the program runs per data directory. The running copy
// listens on a local socket named after the program file (and the user and
// data directory); a second copy hands its parameters over through it and
// ends. A socket left behind by a crashed copy is removed and taken over.
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace quill {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit TSingleInstance(QString name, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // The socket name for a program file and data directory.
  static QString NameFor(const QString& program_file, const QString& datadir);

  // Hands the parameters to a running copy (waiting at most timeout_ms);
  // true when a running copy took them.
  bool HandOver(const QStringList& params, int timeout_ms = 10000);
  // Becomes the running copy; false when the socket cannot be taken.
  bool Listen();
  void Stop();

 signals:
  // A second copy started with these parameters.
  void parametersReceived(const QStringList& params);

 private:
  void OnConnection();
  QString name_;
  QLocalServer* server_ = nullptr;
};

}  // namespace quill
