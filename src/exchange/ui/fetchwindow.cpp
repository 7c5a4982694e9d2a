/*
 * Builds the Qt side of a mail fetch: a results window that TFetchRun drives through observer
 * callbacks, and the pre-selection and filter-settings dialogs it opens. Empfangenclick passes the
 * window itself to run_.Empfangenclick, so during the run Status, Row, Progress and the asking
 * methods are called back into it. Each question goes through ask_, which points at the member
 * default_ask_ unless SetAsk replaces it. Rows are kept twice, as table items and in rows_, so the
 * hint and double-click handlers can index rows_ by table row. The filter dialog edits a
 * TFilterSettings owned elsewhere in place, reading it from the settings file when built and
 * writing it back when closed.
 */
#include "exchange/ui/fetchwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QVBoxLayout>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/placement.h"

namespace quill {

namespace {

// Background of the type cell (column 0) of a results row. Any type not listed here falls to red,
// so only sent, send-error, positive, accepted and trash results get other colours.
QColor Cellcolour(int type) {
  switch (type) {
    case kSendOK: return QColor(0, 255, 0);   // lime
    case kSendError: return Qt::yellow;
    case kFetchPositive:
    case kFetchAccepted: return Qt::white;
    case kFetchTrash: return Qt::yellow;
    default: return Qt::red;
  }
}

}  // namespace

// ---- pre-selection ----

Tvorauswahldialog::Tvorauswahldialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Vorauswahldialog"));
  setWindowTitle(ToQ("Mails zum Abwurfen ausw\xE4hlen"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  layout->addWidget(list_, 1);
  auto* row = new QHBoxLayout;
  // The caption order fixes the button indices 0 to 3 that the connects below and Button(i) rely
  // on.
  const char* captions[] = {"Alles Markieren", "Markierung invertieren", "Markierte herunterladen",
                            "Markierte l\xF6schen"};
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = new QPushButton(ToQ(captions[i]), this);
    row->addWidget(buttons_[i]);
  }
  layout->addLayout(row);
  // Applies a functor to every list item. The lambdas hold a copy of it, and it captures this, so
  // at click time it walks whatever items Setitems last put into list_.
  auto each = [this](auto f) {
    for (int i = 0; i < list_->count(); ++i) f(list_->item(i));
  };
  // Marking all and inverting only change check states; neither closes the dialog nor sets mode_.
  connect(buttons_[0], &QPushButton::clicked, this, [each]() { each([](QListWidgetItem* it) { it->setCheckState(Qt::Checked); }); });
  connect(buttons_[1], &QPushButton::clicked, this, [each]() {
    each([](QListWidgetItem* it) { it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); });
  });
  // The download and delete buttons set mode_ before accept. Closing any other way, such as Escape
  // or the window's close button, leaves mode_ at the Cancelled value that Setitems set.
  connect(buttons_[2], &QPushButton::clicked, this, [this]() {
    mode_ = TPreselectMode::Download;
    accept();
  });
  connect(buttons_[3], &QPushButton::clicked, this, [this]() {
    mode_ = TPreselectMode::Delete;
    accept();
  });
  resize(640, 360);
}

// Rebuilds the list from scratch with one checkable item per entry, in the same order, so list row
// i matches items[i] for Takechecks. For example, an item with Line "A" and Why "x" shows as "A
// [x]" with the tooltip "x".
void Tvorauswahldialog::Setitems(const std::vector<TPreselectItem>& items) {
  list_->clear();
  mode_ = TPreselectMode::Cancelled;  // only the two buttons choose a mode
  for (const auto& i : items) {
    // What the filters would decide stands beside each message.
    auto* it = new QListWidgetItem(ToQ(i.Why.empty() ? i.Line : i.Line + "   [" + i.Why + "]"), list_);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(i.Checked ? Qt::Checked : Qt::Unchecked);
    if (!i.Why.empty()) it->setToolTip(ToQ(i.Why));
  }
}

// Copies the check states back by position, and only for the overlap of both lengths; items beyond
// the list's count keep their Checked value. It does not look at how the dialog was closed, so the
// user's last clicks come back even after a cancel.
void Tvorauswahldialog::Takechecks(std::vector<TPreselectItem>& items) const {
  for (size_t i = 0; i < items.size() && static_cast<int>(i) < list_->count(); ++i)
    items[i].Checked = list_->item(static_cast<int>(i))->checkState() == Qt::Checked;
}

// ---- filter settings ----

Tfiltereinstellungsdialog::Tfiltereinstellungsdialog(TFilterSettings& settings, std::string settingsfile,
                                                     QWidget* parent)
    : QDialog(parent), settings_(settings), settingsfile_(std::move(settingsfile)) {
  setObjectName(QStringLiteral("filtereinstellungsdialog"));
  setWindowTitle(ToQ("Sondereinstellungen"));
  auto* layout = new QVBoxLayout(this);
  auto* filters = new QGroupBox(ToQ("Filter Einstellungen"), this);
  auto* fl = new QGridLayout(filters);
  // Each check box spans the three grid columns of its row, so the size row below can use columns
  // 0 to 2 for its label, spin box and unit.
  auto box = [&](const char* caption, const char* hint, int row) {
    auto* c = new QCheckBox(ToQ(caption), filters);
    c->setToolTip(ToQ(hint));
    fl->addWidget(c, row, 0, 1, 3);
    return c;
  };
  underscorereplace = box("_ f\xFCr Leerzeichen verwenden ?", "Ersetzte alle Unterstriche in Filtern in Leerzeichen", 0);
  heuristikfilter = box("Heuristik Filter aktivieren ?",
                        "L\xE4" "dt keine Mails die einen Betreff aus GROSSEN BUCHSTABEN haben\n"
                        "oder mehrere Leezeichen oder Zahlen im Betreff", 1);
  spamdownload = box("Gefilterte Mails l\xF6schen ?",
                     "L\xF6scht gefilterte Mails auf dem Server. Sonst landen die Mails im Papierkorb", 2);
  Vorauswahl = box("Vorauswahl", "Zeigt vor dem Abholen jede Mail zur Auswahl, statt zu filtern", 3);
  fl->addWidget(new QLabel(ToQ("Fragen beim Herunterladen ab "), filters), 4, 0);
  // The size limit runs from 0 to 9999 KByte. Unlike the heuristic counts, it allows 0.
  maxmailsize = new QSpinBox(filters);
  maxmailsize->setRange(0, 9999);
  fl->addWidget(maxmailsize, 4, 1);
  fl->addWidget(new QLabel(ToQ("KByte"), filters), 4, 2);
  layout->addWidget(filters);

  auto* heur = new QGroupBox(ToQ("Heuristik Filtereinstellungen"), this);
  auto* hl = new QGridLayout(heur);
  // Each heuristic count takes one grid column, with a two-line caption in row 0 and its spin box
  // in row 1. `min` sets the lower bound, and the upper bound is 9999.
  auto number = [&](const char* top, const char* bottom, const char* hint, int col, int min) {
    hl->addWidget(new QLabel(ToQ(std::string(top) + "\n" + bottom), heur), 0, col);
    auto* s = new QSpinBox(heur);
    s->setRange(min, 9999);  // at most four digits, nothing but a number
    s->setToolTip(ToQ(hint));
    hl->addWidget(s, 1, col);
    return s;
  };
  grossbuchstabencount = number("Anzahl an", "Grossbuchstaben",
                                "Anzahl der Grossbuchstaben im Betreff damit eine Mail ausgefiltert wird", 0, 1);
  Leerzeichencount = number("Anzahl an", "Leerzeichen",
                            "Anzahl der Leerzeichen im Betreff damit eine Mail ausgefiltert wird", 1, 1);
  zifferncount = number("Anzahl an", "Ziffern", "Anzahl der Ziffern im Betreff damit eine Mail ausgefiltert wird", 2, 1);
  // Only this count accepts -1 as its lowest value; the other heuristic counts start at 1.
  listencount = number("Anzahl an Eintr\xE4gen", "in Listen",
                       "Anzahl der Ziffern im Betreff damit eine Mail ausgefiltert wird", 3, -1);
  sonderzeichen = number("Anzahl an ", "Sonderzeichen", "Anzahl an Sonderzeichen", 4, 1);
  layout->addWidget(heur);

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(ToQ("OK"), this);
  auto* help = new QPushButton(ToQ("Hilfe"), this);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(help, &QPushButton::clicked, this, []() { Showhelp(300); });  // without a help file the status line says so

  // Readsettings runs before the toggled and valueChanged connections exist, so filling the
  // controls here writes nothing into settings_. Later calls to Show rely on its copy instead.
  Readsettings();
  // Live: the filters read the settings object, which every control changes at once.
  connect(underscorereplace, &QCheckBox::toggled, this, [this](bool v) { settings_.Underscorereplace = v; });
  connect(heuristikfilter, &QCheckBox::toggled, this, [this](bool v) { settings_.Heuristikfilter = v; });
  connect(spamdownload, &QCheckBox::toggled, this, [this](bool v) { settings_.SPAMDownload = v; });
  connect(Vorauswahl, &QCheckBox::toggled, this, [this](bool v) { settings_.Vorschau = v; });
  // The pointer to member lets one lambda serve any int field. For example, moving
  // grossbuchstabencount to 5 sets settings_.Grossbuchstabenzahl to 5 at once, before the dialog
  // is closed.
  auto live = [this](QSpinBox* s, int TFilterSettings::*field) {
    connect(s, &QSpinBox::valueChanged, this, [this, field](int v) { settings_.*field = v; });
  };
  live(maxmailsize, &TFilterSettings::MaximaleMailgroesse);
  live(grossbuchstabencount, &TFilterSettings::Grossbuchstabenzahl);
  live(Leerzeichencount, &TFilterSettings::Leerzeichenzahl);
  live(zifferncount, &TFilterSettings::Ziffernzahl);
  live(listencount, &TFilterSettings::Listeneintraege);
  live(sonderzeichen, &TFilterSettings::Sonderzeichen);
}

// Opens the settings file with mode 0600, lets TFilterSettings read its own keys from it, then
// fills the controls.
void Tfiltereinstellungsdialog::Readsettings() {
  TIniFile ini(settingsfile_, 0600);
  settings_.Read(ini);
  Show();
}

void Tfiltereinstellungsdialog::Show() {
  const TFilterSettings s = settings_;  // setting a control changes the settings
  underscorereplace->setChecked(s.Underscorereplace);
  heuristikfilter->setChecked(s.Heuristikfilter);
  spamdownload->setChecked(s.SPAMDownload);
  Vorauswahl->setChecked(s.Vorschau);
  maxmailsize->setValue(s.MaximaleMailgroesse);
  grossbuchstabencount->setValue(s.Grossbuchstabenzahl);
  Leerzeichencount->setValue(s.Leerzeichenzahl);
  zifferncount->setValue(s.Ziffernzahl);
  listencount->setValue(s.Listeneintraege);
  sonderzeichen->setValue(s.Sonderzeichen);
  // Restoring the copy undoes what the live connections wrote while the controls were set, which
  // matters when a spin box clamps a value. For example, a stored Grossbuchstabenzahl of 0 shows
  // as 1 (the spin box minimum), but settings_ keeps 0.
  settings_ = s;
}

// Opens the same file with mode 0600 and returns whatever TFilterSettings::Write reports.
bool Tfiltereinstellungsdialog::Writesettings() {
  TIniFile ini(settingsfile_, 0600);
  return settings_.Write(ini);
}

// Runs for OK, Escape and the window's close button alike, so every way of closing saves the
// placement and writes settings_. Because the controls change settings_ live, there is nothing to
// discard on cancel.
void Tfiltereinstellungsdialog::done(int r) {
  Savewindowplacement(this);
  Writesettings();
  QDialog::done(r);
}

// ---- asking ----

bool TFetchAsk::Asksize(QWidget* parent, const std::string& text) {
  // The beep draws attention because this question comes from the observer in the middle of a
  // fetch run.
  QApplication::beep();
  return QMessageBox::question(parent, ToQ("Best\xE4tigung"), ToQ(text), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

// Runs the dialog modally. Takechecks runs however the dialog closed, and the returned mode is
// Cancelled unless one of the two "Markierte ..." buttons was used.
TPreselectMode TFetchAsk::Preselect(QWidget* parent, std::vector<TPreselectItem>& items) {
  Tvorauswahldialog d(parent);
  d.Setitems(items);
  d.exec();
  d.Takechecks(items);
  return d.Mode();
}

bool TFetchAsk::Allowplain(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, ToQ("Unverschl\xFCsselte Verbindung"), ToQ(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  // No is the default button, so pressing Enter refuses; only an explicit Yes returns true.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TFetchAsk::Error(QWidget* parent, const std::string& text) {
  // Errors use an information box, and the call returns once the user closes it.
  QMessageBox::information(parent, ToQ("Information"), ToQ(text));
}

// ---- the window ----

Tausgefilterte_Mails::Tausgefilterte_Mails(TFetchRun& run, TFilter& filter, QWidget* parent)
    : QWidget(parent), run_(run), filter_(filter) {
  setObjectName(QStringLiteral("ausgefilterte_Mails"));
  setWindowTitle(ToQ("Ausgefilterte Mails"));
  auto* layout = new QVBoxLayout(this);
  // The four columns are type, sender, subject and recipients, the same order as the cells array
  // in Row.
  ergebnis = new QTableWidget(0, 4, this);
  ergebnis->setObjectName(QStringLiteral("ergebnis"));
  ergebnis->setHorizontalHeaderLabels({ToQ("Typ"), ToQ("Von:"), ToQ("Betreff:"), ToQ("An:")});
  ergebnis->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ergebnis->setSelectionBehavior(QAbstractItemView::SelectRows);
  ergebnis->verticalHeader()->hide();
  ergebnis->horizontalHeader()->setStretchLastSection(true);
  ergebnis->setColumnWidth(0, 50);
  ergebnis->setColumnWidth(1, 220);
  ergebnis->setColumnWidth(2, 260);
  layout->addWidget(ergebnis, 1);
  status = new QLabel(ToQ("Status :"), this);
  status->setObjectName(QStringLiteral("status"));
  accountlabel = new QLabel(ToQ("Account :"), this);
  accountlabel->setObjectName(QStringLiteral("Accountlabel"));
  progress = new QProgressBar(this);
  progress->setRange(0, 100);
  progress->setValue(0);
  progress->setFormat(QStringLiteral("%p %"));
  accountprogress = new QProgressBar(this);
  accountprogress->setRange(0, 1);
  accountprogress->setValue(0);
  accountprogress->setFormat(QStringLiteral("%v / %m"));
  // The account bar starts at range 0 to 1 with its text hidden; Accountprogress shows the text,
  // and Empfangenclick returns the bar to this state after each run.
  accountprogress->setTextVisible(false);  // shown while an account is fetched
  layout->addWidget(status);
  layout->addWidget(accountlabel);
  layout->addWidget(accountprogress);
  layout->addWidget(progress);
  auto* buttons = new QHBoxLayout;
  abbruch = new QPushButton(ToQ("Abbruch"), this);
  leeren = new QPushButton(ToQ("Leeren"), this);
  abholen = new QPushButton(ToQ("Abholen"), this);
  buttons->addWidget(abbruch);
  buttons->addWidget(leeren);
  buttons->addStretch();
  buttons->addWidget(abholen);
  layout->addLayout(buttons);
  connect(abbruch, &QPushButton::clicked, this, &Tausgefilterte_Mails::Abbrechenbutclick);
  connect(leeren, &QPushButton::clicked, this, &Tausgefilterte_Mails::Clearbuttonclick);
  connect(abholen, &QPushButton::clicked, this, [this]() { Empfangenclick(true); });
  connect(ergebnis, &QTableWidget::cellClicked, this, [this](int row, int) { ergebnis->setToolTip(Ergebnishint(row)); });
  connect(ergebnis, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Ergebnisdblclick(row); });
  resize(760, 420);
  // The saved placement is restored after the default resize, so a stored geometry wins.
  Restorewindowplacement(this);
}

// The window is the run's observer, so the run is cancelled before the window's members go away.
Tausgefilterte_Mails::~Tausgefilterte_Mails() { run_.Cancel(); }

// A start while the run is busy gets a message and a summary with Refused set, and the display is
// left untouched. Otherwise the fetch button stays disabled for the whole synchronous run.
// Afterwards both bars are reset and Onrunended gets the summary whatever the run's outcome.
TFetchSummary Tausgefilterte_Mails::Empfangenclick(bool manual) {
  if (run_.Busy()) {
    ask_->Error(this, "Warten Sie bis das Abrufen beendet ist....");
    TFetchSummary s;
    s.Refused = true;
    return s;
  }
  if (manual) {
    // A manual fetch also shows the parent frame, so the window is actually visible; a timer fetch
    // (manual false) leaves visibility as it is.
    if (QWidget* frame = parentWidget()) frame->show();
    show();
    raise();
  }
  abholen->setEnabled(false);
  const TFetchSummary s = run_.Empfangenclick(*this);
  abholen->setEnabled(true);
  progress->setValue(0);
  accountprogress->setRange(0, 1);
  accountprogress->setValue(0);
  accountprogress->setTextVisible(false);
  if (Onrunended) Onrunended(s);
  return s;
}

void Tausgefilterte_Mails::Abbrechenbutclick() {
  // Does nothing when no run is active.
  if (!run_.Busy()) return;
  run_.Cancel();
}

// The table and rows_ are cleared together to keep their indices aligned.
void Tausgefilterte_Mails::Clearbuttonclick() {
  ergebnis->setRowCount(0);
  rows_.clear();
}

QString Tausgefilterte_Mails::Ergebnishint(int row) const {
  // A row outside rows_ yields an empty QString, which clears the tooltip. The lines are joined
  // with CR LF, and the "Grund:" line appears only when Why is set.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const TFetchRow& r = rows_[static_cast<size_t>(row)];
  std::string hint = r.Subject + "\r\nVon: " + r.Sender + "\r\nAn: " + r.Recipients;
  if (!r.Why.empty()) hint += "\r\nGrund: " + r.Why;
  return ToQ(hint);
}

bool Tausgefilterte_Mails::Ergebnisdblclick(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
  // The row is copied, not referenced, so r stays valid even if Onanswer changes rows_. Onanswer
  // runs before the filter change, so it is called even when adding the sender fails.
  const TFetchRow r = rows_[static_cast<size_t>(row)];
  if (Onanswer) Onanswer(r);
  // The sender is let through from now on.
  if (!filter_.AddEntry(TFilterListKind::PosAbsender, r.Sender)) {
    ask_->Error(this, "Fehler beim Bearbeiten der Filterliste");
    return false;
  }
  ask_->Error(this, r.Sender + " wurde zur positiven Absenderliste hinzugef\xFCgt.");
  return true;
}

void Tausgefilterte_Mails::Status(const std::string& text) {
  status->setText(ToQ(text));
}

void Tausgefilterte_Mails::Accountlabel(const std::string& text) { accountlabel->setText(ToQ(text)); }

void Tausgefilterte_Mails::Caption(const std::string& text) { setWindowTitle(ToQ(text)); }

void Tausgefilterte_Mails::Row(const TFetchRow& r) {
  rows_.push_back(r);
  const int row = ergebnis->rowCount();
  ergebnis->insertRow(row);
  // r.Colour is packed as 0xRRGGBB; for example 0x336699 gives QColor(51, 102, 153). Column 0
  // takes the result-type colour and the other cells take this account colour, with black text on
  // both.
  const QColor account(static_cast<int>((r.Colour >> 16) & 0xFF), static_cast<int>((r.Colour >> 8) & 0xFF),
                       static_cast<int>(r.Colour & 0xFF));
  const std::string cells[4] = {Fetchresultcell(r.Type), r.Sender, r.Subject, r.Recipients};
  for (int c = 0; c < 4; ++c) {
    auto* item = new QTableWidgetItem(ToQ(cells[c]));
    item->setBackground(c == 0 ? Cellcolour(r.Type) : account);
    item->setForeground(Qt::black);
    ergebnis->setItem(row, c, item);
  }
  ergebnis->scrollToBottom();
}

bool Tausgefilterte_Mails::Asksize(const std::string& sender, const std::string& subject, int64_t bytes) {
  // (bytes + 512) / 1024 rounds to the nearest KByte: 1535 bytes gives 1 and 1536 bytes gives 2.
  return ask_->Asksize(this, "Nachricht : " + sender + "\r\n" + subject + "\r\nGr\xF6\xDF" "e " +
                                 std::to_string((bytes + 512) / 1024) + " KByte\r\nherunterladen ?");
}

TPreselectMode Tausgefilterte_Mails::Preselect(std::vector<TPreselectItem>& items) {
  return ask_->Preselect(this, items);
}

bool Tausgefilterte_Mails::Allowplain(const std::string& server) {
  return ask_->Allowplain(this, "Der Server " + server +
                                    " bietet keine verschl\xFCsselte Verbindung an.\r\n\r\n"
                                    "Benutzername und Passwort w\xFCrden unverschl\xFCsselt \xFC" "bertragen und "
                                    "k\xF6nnten unterwegs mitgelesen werden. Erlauben Sie das nur, wenn Sie "
                                    "dem Netz zwischen Ihnen und dem Server vertrauen.\r\n\r\n"
                                    "Passwort an diesen Server k\xFCnftig unverschl\xFCsselt senden ?");
}

void Tausgefilterte_Mails::Failure(const std::string& text) {
  // Reported in the status and the log; a box would stop a timer fetch.
  status->setText(ToQ(text));
}

void Tausgefilterte_Mails::Accountprogress(int handled, int count) {
  accountprogress->setTextVisible(true);
  // A count of 0 becomes the range 0 to 1 so the range is never empty, and handled is clamped to
  // the maximum. For example, handled 5 with count 3 shows 3 of 3.
  accountprogress->setRange(0, std::max(count, 1));
  accountprogress->setValue(std::min(handled, std::max(count, 1)));
}

void Tausgefilterte_Mails::Progress(int64_t received, int64_t size) {
  // Multiplies in int64 before dividing, then caps at 100: 512 of 2048 bytes gives 25. A size of 0
  // or less shows 0.
  progress->setValue(size > 0 ? static_cast<int>(std::min<int64_t>(100, received * 100 / size)) : 0);
}

}  // namespace quill
