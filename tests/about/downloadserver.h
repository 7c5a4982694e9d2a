#pragma once
// A download directory served by python3's http.server on a free loopback
// port (httpserver.py beside this file), for the update check tests. The
// server ends when this object goes: its standard input is closed.
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <string>

namespace quill::test {

class DownloadServer {
 public:
  DownloadServer() {
    char tmpl[] = "/tmp/quill-update-XXXXXX";
    dir = std::string(::mkdtemp(tmpl)) + "/";
    QDir().mkpath(QString::fromStdString(dir + "download"));
    process_.start(QStringLiteral("python3"),
                   {QStringLiteral(QUILLPOST_SOURCE_DIR "/tests/about/httpserver.py"),
                    QString::fromStdString(dir)});
    if (process_.waitForStarted(10000) && process_.waitForReadyRead(10000))
      port = process_.readLine().trimmed().toInt();
    base = "http://127.0.0.1:" + std::to_string(port) + "/download/";
  }
  ~DownloadServer() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
    (void)std::system(("rm -rf '" + dir + "'").c_str());
  }
  DownloadServer(const DownloadServer&) = delete;
  DownloadServer& operator=(const DownloadServer&) = delete;

  bool Ok() const { return port > 0; }
  // Puts a file into the download directory.
  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir + "download/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // The next GET of `name` sends only its first `keep` bytes.
  void Cut(const std::string& name, size_t keep) const { Put(name + ".cut", std::to_string(keep)); }

  std::string dir;   // the served directory; its "download/" is the download directory
  std::string base;  // the download directory's address, with "/"
  int port = 0;

 private:
  QProcess process_;
};

// A release archive of `size` bytes that are not all alike.
inline std::string Archivebytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

}  // namespace quill::test
