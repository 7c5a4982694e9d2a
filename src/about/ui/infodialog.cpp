/*
 * Shows the program title, version, build date and homepage, with buttons that open the homepage,
 * a mail to the maker, or start an update check. The update check is a chain: Neueversionclick
 * starts check_, each Finished signal reaches Stepdone through the event loop, and Stepdone hands
 * the current step to Offer or Savearchive. Every path of the chain ends in Endcheck, which clears
 * running_, enables the update button again and emits Checkended. running_ is the only state kept
 * between steps; everything else is read from check_.
 */
#include "about/ui/infodialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QVBoxLayout>

#include "compose/product.h"
#include "compose/shell.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"

namespace quill {

using namespace about;

namespace {

// German for every German-speaking country (Germany, Austria, Switzerland,
// ...): the language counts, not the country.
bool Germanlocale(const QLocale& locale) { return locale.language() == QLocale::German; }

}  // namespace

// Texts and german_ are both taken from the default locale once, at construction, so a later
// locale change does not alter this dialog.
TInfoDialog::TInfoDialog(QWidget* parent)
    : QDialog(parent),
      texts_(&Infotexts(Germanlocale(QLocale()))),
      german_(Germanlocale(QLocale())),
      check_(new TUpdateCheck(Downloadbase(), Comparableversion(Programversion()),
                              Releasearchivename(kProgramfilename), this)) {
  setObjectName(Utf8("InfoDialog"));
  // Every opening of a link, mail address or saved archive goes through this member; Savearchive
  // treats a result below 32 as failure.
  Shellopen = [](const std::string& target) { return compose::Openwithshell(target, "", ""); };

  auto* title = new QLabel(ToQ(kApplicationTitle), this);
  QFont big = title->font();
  big.setPointSizeF(big.pointSizeF() * 1.8);
  big.setBold(true);
  title->setFont(big);
  versionlabel_ = new QLabel(this);
  versionlabel_->setObjectName(Utf8("Versionlabel"));
  datelabel_ = new QLabel(this);
  datelabel_->setObjectName(Utf8("Datelabel"));
  homepagelabel_ = new QLabel(this);
  homepagelabel_->setObjectName(Utf8("Homepagelabel"));
  homepagelabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  okbutton_ = new QPushButton(Utf8("&OK"), this);
  okbutton_->setObjectName(Utf8("OKbutton"));
  okbutton_->setDefault(true);
  homepagebutton_ = new QPushButton(ToQ(texts_->Homepagebutton), this);
  homepagebutton_->setObjectName(Utf8("Homepagebutton"));
  mailbutton_ = new QPushButton(ToQ(texts_->Mailbutton), this);
  mailbutton_->setObjectName(Utf8("Mailbutton"));
  updatebutton_ = new QPushButton(ToQ(texts_->Updatebutton), this);
  updatebutton_->setObjectName(Utf8("Neueversionbutton"));
  connect(okbutton_, &QPushButton::clicked, this, &TInfoDialog::OKclick);
  connect(homepagebutton_, &QPushButton::clicked, this, &TInfoDialog::Homepageclick);
  connect(mailbutton_, &QPushButton::clicked, this, &TInfoDialog::Mailclick);
  connect(updatebutton_, &QPushButton::clicked, this, &TInfoDialog::Neueversionclick);

  statusbar_ = new QStatusBar(this);
  statusbar_->setObjectName(Utf8("Statusbar"));
  statusbar_->setSizeGripEnabled(false);

  auto* text = new QVBoxLayout;
  text->addWidget(title);
  text->addSpacing(8);
  text->addWidget(versionlabel_);
  text->addWidget(datelabel_);
  text->addWidget(homepagelabel_);
  auto* buttons = new QVBoxLayout;
  // The buttons stack from top to bottom in this order, and the stretch after them pushes them to
  // the top.
  for (QPushButton* b : {okbutton_, homepagebutton_, mailbutton_, updatebutton_}) buttons->addWidget(b);
  buttons->addStretch();
  auto* body = new QHBoxLayout;
  body->addLayout(text, 1);
  body->addSpacing(16);
  body->addLayout(buttons);
  auto* outer = new QVBoxLayout(this);
  outer->setSizeConstraint(QLayout::SetFixedSize);  // nothing in it gains from more room
  outer->addLayout(body);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  outer->addWidget(line);
  outer->addWidget(statusbar_);

  // The texts of the window as it shows.
  setWindowTitle(ToQ(std::string(texts_->Captionprefix) + kApplicationTitle));
  versionlabel_->setText(ToQ("Version : " + Displayedversion(Programversion())));
  homepagelabel_->setText(ToQ(std::string("Homepage: ") + product::kHomepage));
  // The date shown is the last modification time of the running executable, formatted in the
  // locale's short format.
  const QDateTime built = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
  datelabel_->setText(ToQ(texts_->Dateprefix) + QLocale().toString(built, QLocale::ShortFormat));

  // When the expected size is negative, a question mark stands in its place, e.g. got 512 and
  // expected -1 fill the progress text with "512" and "?".
  connect(check_, &TUpdateCheck::Progress, this, [this](qint64 got, qint64 expected) {
    statusbar_->showMessage(ToQ(Filltext(texts_->Progress, {std::to_string(got),
                                                           expected >= 0 ? std::to_string(expected) : "?"})));
  });
  // The boxes open from the event loop, not from inside the network reply
  // that ended the step.
  connect(check_, &TUpdateCheck::Finished, this, &TInfoDialog::Stepdone, Qt::QueuedConnection);
}

// check_ is a child of the dialog, so Qt deletes it afterwards along with the dialog; cancelling
// here comes first.
TInfoDialog::~TInfoDialog() { check_->Cancel(); }

void TInfoDialog::OKclick() { close(); }

void TInfoDialog::Homepageclick() { Shellopen(product::kHomepage); }

void TInfoDialog::Mailclick() {
  // A "mailto:" address holds the bare address; a display name with quotes
  // and angle brackets is not part of its syntax (RFC 6068).
  Shellopen(std::string("mailto:") + product::kMakeraddress);
}

std::string TInfoDialog::Statustext() const { return FromQ(statusbar_->currentMessage()); }

std::string TInfoDialog::Version(double v) const { return Formatversion(v, texts_->Decimalseparator); }

// Falls back to the home folder when the system gives no download location or it is not a
// directory; both results end with a slash.
std::string TInfoDialog::Downloadsfolder() {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (!downloads.isEmpty() && QFileInfo(downloads).isDir()) return IncludeTrailingSlash(FromQ(downloads));
  return IncludeTrailingSlash(FromQ(QDir::homePath()));
}

void TInfoDialog::Neueversionclick() {
  // A second click while a check runs does nothing; the disabled button guards the same case.
  if (running_) return;
  running_ = true;
  updatebutton_->setEnabled(false);
  statusbar_->clearMessage();
  // When the check cannot start, no Finished signal will come, so the check ends here and the
  // button becomes usable again.
  if (!check_->Start()) Endcheck();
}

// Any other step leaves the check running, waiting for its next Finished signal.
void TInfoDialog::Stepdone() {
  switch (check_->Step()) {
    case TUpdateCheck::TStep::Compared:
      Offer();
      break;
    case TUpdateCheck::TStep::Archiveready:
      Savearchive();
      break;
    case TUpdateCheck::TStep::Archivefailed:
      Errorbox(this, texts_->Connectionfailed);
      Endcheck();
      break;
    default:
      break;
  }
}

void TInfoDialog::Offer() {
  switch (check_->Verdict()) {
    case TUpdateVerdict::Connectionfailed:
      Errorbox(this, texts_->Connectionfailed);
      break;
    case TUpdateVerdict::Uptodate:
      Infobox(this, texts_->Nonewer);
      break;
    case TUpdateVerdict::Newer:
      // The server version is read only for a Newer verdict. Declining, or a failed start of the
      // download, falls through to Endcheck.
      if (Questionbox(this, Filltext(texts_->Offer, {Version(check_->Installedversion()),
                                                     Version(*check_->Serverversion())})) &&
          check_->Fetcharchive())
        return;  // the check goes on when the archive has arrived
      break;
  }
  Endcheck();
}

void TInfoDialog::Savearchive() {
  const std::string archivename = Releasearchivename(kProgramfilename);
  std::string chosen = Choosefile(this, true, "", Downloadsfolder(), archivename, ToQ(texts_->Savefilter));
  // Cancelling the file dialog ends the check without writing anything.
  if (chosen.empty()) return Endcheck();
  // The extension is forced, e.g. "update.txt" becomes "update.zip".
  chosen = ChangeFileExt(chosen, ".zip");

  // The archive goes to a temporary file beside the chosen one and replaces
  // it only when written whole, so an existing file survives any failure.
  QSaveFile out(QString::fromStdString(OsPath(chosen)));
  const QByteArray& bytes = check_->Archive();
  const bool written =
      out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
  if (!written) {
    const std::string reason = FromQ(out.errorString());
    // The error text is read before cancelWriting, so it still describes the failed step.
    out.cancelWriting();
    Errorbox(this, Filltext(texts_->Writefailed, {chosen, reason}));
    return Endcheck();
  }
  // A failure to open the saved archive is reported, but the closing information box still shows.
  if (Shellopen(chosen) < 32) Errorbox(this, texts_->Cannotopen);
  Infobox(this, Filltext(texts_->Afterdownload, {Version(check_->Installedversion()),
                                                 Version(*check_->Serverversion())}));
  Endcheck();
}

// The single exit of every update path.
void TInfoDialog::Endcheck() {
  running_ = false;
  updatebutton_->setEnabled(true);
  emit Checkended();
}

}  // namespace quill
