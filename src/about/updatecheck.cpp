/*
 * Implements the update check's downloads over one QNetworkAccessManager. Start and Fetcharchive
 * set the step, clear the old result and pass Download a callback that stores the body and calls
 * Settle, which sets the final step and emits Finished. Download sends a HEAD request, checks its
 * status and announced size against the limit, then Get sends the GET, reports Progress and checks
 * the body's size. reply_ holds the one request in flight; each handler compares its reply with
 * reply_ and does nothing once that points elsewhere, so a dropped reply can no longer finish a
 * step.
 */
#include "about/updatecheck.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <cstdlib>

#include "compose/product.h"
#include "platform/qtext.h"

namespace quill::about {

std::string Downloadbase() {
  const char* env = std::getenv("QUILLPOST_UPDATE_BASE");
  // A variable that is set but empty falls back to the product's address as well.
  if (env && *env) return env;
  return product::kDownloadbase;
}

namespace {

QNetworkRequest Request(const std::string& address) {
  QNetworkRequest r(QUrl(ToQ(address)));
  // The body must arrive byte for byte as stored, so its size can be checked
  // against the announced one; a compressed transfer would not count alike.
  r.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
  r.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Quillpost"));
  // Qt aborts a reply that receives nothing for this long; the reply then finishes with an error
  // and the step ends through done(false).
  r.setTransferTimeout(TUpdateCheck::kTransfertimeoutms);
  return r;
}

// The announced body size, -1 when the reply names none.
qint64 Contentlength(QNetworkReply* reply) {
  bool ok = false;
  const qint64 n = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
  // A missing or unreadable header gives -1, which the later checks treat as "size unknown", so
  // only the limit bounds such a transfer.
  return ok && n >= 0 ? n : -1;
}

bool Succeeded(QNetworkReply* reply) {
  // Only status 200 counts, so a redirect or an empty 204 answer fails even without a network
  // error.
  return reply->error() == QNetworkReply::NoError &&
         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

}  // namespace

TUpdateCheck::TUpdateCheck(std::string base, double installed, std::string archivename, QObject* parent)
    : QObject(parent),
      base_(std::move(base)),
      archivename_(std::move(archivename)),
      installed_(installed),
      net_(new QNetworkAccessManager(this)) {}

TUpdateCheck::~TUpdateCheck() { Dropreply(); }

std::string TUpdateCheck::Versionaddress() const {
  return Downloadaddress(base_, Versionfilename(archivename_));
}

std::string TUpdateCheck::Archiveaddress() const { return Downloadaddress(base_, archivename_); }

bool TUpdateCheck::Start() {
  // Only a running download blocks; a check that ended in Compared or Archivefailed can be started
  // again.
  if (Busy()) return false;
  step_ = TStep::Versionfile;
  server_.reset();
  archive_.clear();
  Download(Versionaddress(), kMaxversionfilesize, [this](bool ok, const QByteArray& body) {
    // A failed download leaves server_ empty (reset above), and Compareversions turns that into
    // Connectionfailed.
    if (ok) server_ = Parseserverversion(std::string_view(body.constData(), static_cast<size_t>(body.size())));
    verdict_ = Compareversions(installed_, server_);
    Settle(TStep::Compared);
  });
  return true;
}

bool TUpdateCheck::Fetcharchive() {
  // verdict_ survives Cancel, so the Idle test keeps a cancelled check from fetching on an old
  // Newer verdict.
  if (Busy() || step_ == TStep::Idle || verdict_ != TUpdateVerdict::Newer) return false;
  step_ = TStep::Archive;
  archive_.clear();
  Download(Archiveaddress(), kMaxarchivesize, [this](bool ok, const QByteArray& body) {
    if (ok) archive_ = body;
    Settle(ok ? TStep::Archiveready : TStep::Archivefailed);
  });
  return true;
}

void TUpdateCheck::Cancel() {
  // The reply is dropped before the step changes, so its handlers can no longer call done or emit
  // Finished.
  Dropreply();
  step_ = TStep::Idle;
}

TUpdateVerdict TUpdateCheck::Checkandwait() {
  QEventLoop loop;
  connect(this, &TUpdateCheck::Finished, &loop, &QEventLoop::quit);
  // Connected before Start so a quick Finished is not missed; when Start refuses because a
  // download runs, the current verdict_ returns without waiting.
  if (Start()) loop.exec();
  return verdict_;
}

void TUpdateCheck::Settle(TStep step) {
  step_ = step;
  emit Finished();
}

void TUpdateCheck::Dropreply() {
  if (!reply_) return;
  QNetworkReply* r = reply_;
  reply_ = nullptr;
  // Disconnecting before abort keeps the abort's finished signal from reaching this object's
  // handlers.
  r->disconnect(this);
  r->abort();
  r->deleteLater();
}

void TUpdateCheck::Download(const std::string& address, qint64 limit, Done done) {
  reply_ = net_->head(Request(address));
  QNetworkReply* head = reply_;
  connect(head, &QNetworkReply::finished, this, [this, head, address, limit, done]() {
    // A reply that Cancel dropped or a later request replaced ends here without calling done.
    if (head != reply_) return;
    reply_ = nullptr;
    head->deleteLater();
    if (!Succeeded(head)) return done(false, {});
    const qint64 expected = Contentlength(head);
    // An unknown size (-1) passes; a version file announced as 100 KB exceeds the 64 KB limit and
    // fails before any GET is sent.
    if (expected > limit) return done(false, {});
    Get(address, expected, limit, done);
  });
}

void TUpdateCheck::Get(const std::string& address, qint64 expected, qint64 limit, Done done) {
  reply_ = net_->get(Request(address));
  QNetworkReply* get = reply_;
  connect(get, &QNetworkReply::downloadProgress, this, [this, get, expected, limit](qint64 got, qint64 total) {
    if (get != reply_) return;
    // Aborting here makes the reply finish with an error, so the finished handler below reports
    // the failure.
    if (got > limit || (expected >= 0 && got > expected)) {
      get->abort();  // finishes with an error
      return;
    }
    // Qt passes -1 as total when the server gave no size.
    emit Progress(got, expected >= 0 ? expected : total);
  });
  connect(get, &QNetworkReply::finished, this, [this, get, expected, done]() {
    if (get != reply_) return;
    reply_ = nullptr;
    get->deleteLater();
    if (!Succeeded(get)) return done(false, {});
    const QByteArray body = get->readAll();
    // The whole file or nothing: a body shorter or longer than the size the
    // server announced (for HEAD or for this GET) is a broken transfer.
    const qint64 announced = Contentlength(get);
    // For example, a HEAD announcing 1000 bytes and a body of 998 bytes fails.
    if ((expected >= 0 && body.size() != expected) || (announced >= 0 && body.size() != announced))
      return done(false, {});
    done(true, body);
  });
}

}  // namespace quill::about
