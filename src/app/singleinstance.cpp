/*
 * Keeps one copy of the program per socket name by means of a Qt local socket. A starting copy
 * builds the name with NameFor and first calls HandOver; when that finds no listener it calls
 * Listen to become the running copy. HandOver sends one frame, a 4-byte length followed by the
 * QDataStream form of the parameter list, then waits for the one-byte answer "1". The running
 * copy's OnConnection collects each connection's bytes until a whole frame is there, trims the
 * list, answers and emits parametersReceived.
 */
#include "app/singleinstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalSocket>
#include <memory>

namespace quill {

TSingleInstance::TSingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

TSingleInstance::~TSingleInstance() { Stop(); }

QString TSingleInstance::NameFor(const QString& program_file, const QString& datadir) {
  // The first 12 hex digits of the SHA-1 of the UTF-8 data directory, together with the user id,
  // make the name differ per user and per data directory: program file "p" and user 1000 give
  // "p-1000-" plus 12 hex digits.
  const QByteArray hash = QCryptographicHash::hash(datadir.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
  return program_file + QLatin1Char('-') + QString::number(::getuid()) + QLatin1Char('-') +
         QString::fromLatin1(hash);
}

bool TSingleInstance::HandOver(const QStringList& params, int timeout_ms) {
  QLocalSocket sock;
  sock.connectToServer(name_);
  // No listener within timeout_ms gives false. That covers both no running copy and a leftover
  // socket file, and it tells the caller to Listen instead.
  if (!sock.waitForConnected(timeout_ms)) return false;
  QByteArray block;
  {
    // The list is serialized on its own first, so that its byte count is known for the prefix.
    QDataStream out(&block, QIODevice::WriteOnly);
    out << params;
  }
  QByteArray framed;
  {
    QDataStream out(&framed, QIODevice::WriteOnly);
    // QDataStream writes the quint32 as 4 big-endian bytes, and OnConnection reads it back the
    // same way.
    out << static_cast<quint32>(block.size());
  }
  framed += block;
  sock.write(framed);
  // Each of the three waits may take up to timeout_ms, so the whole call can last about three
  // times that long.
  if (!sock.waitForBytesWritten(timeout_ms)) return false;
  // The running copy answers with one byte once it has taken the parameters.
  if (!sock.waitForReadyRead(timeout_ms)) return false;
  // Only the answer "1" counts as taken; any other byte gives false.
  return sock.read(1) == "1";
}

bool TSingleInstance::Listen() {
  // A second call while already listening does nothing.
  if (server_) return true;
  server_ = new QLocalServer(this);
  // UserAccessOption limits the socket to the current user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(name_)) {
    // Nobody answered on the name (HandOver failed first), so the socket file
    // is a leftover of a crashed copy.
    QLocalServer::removeServer(name_);
    if (!server_->listen(name_)) {
      // The server is dropped on failure, so a later Listen starts afresh.
      delete server_;
      server_ = nullptr;
      return false;
    }
  }
  connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::OnConnection);
  return true;
}

void TSingleInstance::Stop() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
}

void TSingleInstance::OnConnection() {
  // Drains every pending connection, since one newConnection signal may stand for several.
  while (QLocalSocket* sock = server_->nextPendingConnection()) {
    // Each connection gets its own buffer, kept alive by the lambda's copy, because a frame may
    // arrive over several readyRead signals.
    auto buffer = std::make_shared<QByteArray>();
    connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
    connect(sock, &QLocalSocket::readyRead, this, [this, sock, buffer]() {
      *buffer += sock->readAll();
      if (buffer->size() < 4) return;
      quint32 len = 0;
      {
        QDataStream in(*buffer);
        in >> len;
      }
      if (len > 64 * 1024) {  // never more than 10 parameters of 300 characters
        sock->abort();
        return;
      }
      // Waits for the rest of the frame: the 4 prefix bytes plus len.
      if (static_cast<quint32>(buffer->size()) < 4 + len) return;
      QStringList params;
      {
        QByteArray block = buffer->mid(4, static_cast<qsizetype>(len));
        QDataStream in(block);
        in >> params;
      }
      while (params.size() > 10) params.removeLast();
      // The list is cut to 10 entries and each entry to 300 characters, the same limits
      // HandOverParameters uses.
      for (auto& p : params) p.truncate(300);
      // The answer goes out before the signal, so the waiting copy can end without waiting for the
      // handler.
      sock->write("1");
      sock->flush();
      emit parametersReceived(params);
    });
  }
}

}  // namespace quill
