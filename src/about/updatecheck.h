#pragma once
// The update check as a small state machine over HTTP (Qt Network, no
// widgets): the version file is fetched and compared with the installed
// version, and after a "newer" verdict the release archive is fetched into
// memory, checked against its announced size. Each download is a HEAD
// request for the size, then a GET whose progress is reported. Windows and
// the command line drive it alike; nothing here shows or writes anything.
#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "about/version.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace quill::about {

// The download directory: the environment variable QUILLPOST_UPDATE_BASE
// when set (tests, packagers), else the product's own address.
std::string Downloadbase();

class TUpdateCheck : public QObject {
  Q_OBJECT
 public:
  enum class TStep {
    Idle,           // nothing started yet
    Versionfile,    // fetching the version file
    Compared,       // Verdict() and Serverversion() are known
    Archive,        // fetching the release archive
    Archiveready,   // Archive() holds the whole archive
    Archivefailed,  // the archive did not arrive whole
  };

  // `base`: the download directory's address; `installed`: the running
  // program's comparable version; `archivename`: the release archive's
  // file name (the version file's name is derived from it).
  TUpdateCheck(std::string base, double installed,
               std::string archivename = Releasearchivename(kProgramfilename), QObject* parent = nullptr);
  ~TUpdateCheck() override;

  // Fetches the version file and compares; ends in Compared with Finished().
  // False (and nothing happens) while a download runs.
  bool Start();
  // Fetches the release archive; only after a Newer verdict. Ends in
  // Archiveready or Archivefailed with Finished().
  bool Fetcharchive();
  // Stops a running download at once; the step goes back to Idle and
  // Finished() is not emitted.
  void Cancel();

  bool Busy() const { return step_ == TStep::Versionfile || step_ == TStep::Archive; }
  TStep Step() const { return step_; }
  TUpdateVerdict Verdict() const { return verdict_; }
  std::optional<double> Serverversion() const { return server_; }
  double Installedversion() const { return installed_; }
  const QByteArray& Archive() const { return archive_; }
  std::string Versionaddress() const;
  std::string Archiveaddress() const;

  // Start() and a wait in a local event loop until the verdict is known,
  // for callers without windows.
  TUpdateVerdict Checkandwait();

  // Downloads larger than this are refused (the archive is held in memory).
  static constexpr qint64 kMaxarchivesize = 256ll * 1024 * 1024;
  static constexpr qint64 kMaxversionfilesize = 64 * 1024;
  // A server that sends nothing for this long has failed.
  static constexpr int kTransfertimeoutms = 30000;

 signals:
  // Bytes received so far of the expected size (-1 when unknown).
  void Progress(qint64 received, qint64 expected);
  void Finished();

 private:
  using Done = std::function<void(bool ok, const QByteArray& body)>;
  void Download(const std::string& address, qint64 limit, Done done);
  void Get(const std::string& address, qint64 expected, qint64 limit, Done done);
  void Settle(TStep step);
  void Dropreply();

  std::string base_, archivename_;
  double installed_;
  TStep step_ = TStep::Idle;
  TUpdateVerdict verdict_ = TUpdateVerdict::Connectionfailed;
  std::optional<double> server_;
  QByteArray archive_;
  QNetworkAccessManager* net_;
  QNetworkReply* reply_ = nullptr;
};

}  // namespace quill::about
