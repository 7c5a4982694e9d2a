#pragma once
// The window of the fetch run: the results grid (one coloured row per
// judged message), the status and account labels, "Abbruch", "Leeren",
// "Abholen" and a progress bar; the pre-selection dialog; the filter
// settings dialog. The run itself is TFetchRun; this window watches it and
// answers its questions.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <memory>

#include "exchange/fetchrun.h"

namespace quill {

class TIniFile;

// "Mails zum Abwurfen auswählen": one check box per message; closed with
// one of the two "Markierte ..." buttons it tells the mode, otherwise
// nothing happens.
class Tvorauswahldialog : public QDialog {
 public:
  explicit Tvorauswahldialog(QWidget* parent = nullptr);
  void Setitems(const std::vector<TPreselectItem>& items);
  // The checks back into the items.
  void Takechecks(std::vector<TPreselectItem>& items) const;
  TPreselectMode Mode() const { return mode_; }
  QListWidget* List() const { return list_; }
  QPushButton* Button(int i) const { return buttons_[i]; }  // 0 all, 1 invert, 2 download, 3 delete

 private:
  QListWidget* list_;
  QPushButton* buttons_[4];
  TPreselectMode mode_ = TPreselectMode::Cancelled;
};

// The filter settings: the controls act on the filters' settings at once;
// closing writes every value under "Filtereinstellungen".
class Tfiltereinstellungsdialog : public QDialog {
 public:
  Tfiltereinstellungsdialog(TFilterSettings& settings, std::string settingsfile, QWidget* parent = nullptr);
  QCheckBox *underscorereplace, *heuristikfilter, *spamdownload, *Vorauswahl;
  QSpinBox *maxmailsize, *grossbuchstabencount, *Leerzeichencount, *zifferncount, *listencount, *sonderzeichen;
  // Reads the section into the settings and the controls.
  void Readsettings();
  bool Writesettings();

 protected:
  void done(int r) override;

 private:
  void Show();
  TFilterSettings& settings_;
  std::string settingsfile_;
};

// How the window asks the user; a test replaces it.
struct TFetchAsk {
  virtual ~TFetchAsk() = default;
  virtual bool Asksize(QWidget* parent, const std::string& text);
  virtual TPreselectMode Preselect(QWidget* parent, std::vector<TPreselectItem>& items);
  virtual void Error(QWidget* parent, const std::string& text);
  virtual bool Allowplain(QWidget* parent, const std::string& text);
};

class Tausgefilterte_Mails : public QWidget, public TFetchObserver {
 public:
  Tausgefilterte_Mails(TFetchRun& run, TFilter& filter, QWidget* parent = nullptr);
  ~Tausgefilterte_Mails() override;

  void SetAsk(TFetchAsk* ask) { ask_ = ask; }
  // The whole run; `manual` shows the window (a timer fetch stays hidden).
  TFetchSummary Empfangenclick(bool manual);
  void Abbrechenbutclick();
  void Clearbuttonclick();
  // The hint of a row: subject, sender, recipients, and why it was filtered.
  QString Ergebnishint(int row) const;
  // Adds the sender of a filtered row to the positive sender list.
  bool Ergebnisdblclick(int row);

  QTableWidget* ergebnis;
  QLabel* status;
  QLabel* accountlabel;  // object name "Accountlabel"
  QProgressBar* progress;         // bytes of the current message
  QProgressBar* accountprogress;  // messages of the current account
  QPushButton *abbruch, *leeren, *abholen;
  // Called after every run with its summary (the main window's tray note).
  std::function<void(const TFetchSummary&)> Onrunended;
  // A double click on a row also opens an answer to its sender (the main
  // window's compose window); empty: only the positive list changes.
  std::function<void(const TFetchRow&)> Onanswer;

  // TFetchObserver
  void Status(const std::string& text) override;
  void Accountlabel(const std::string& text) override;
  void Caption(const std::string& text) override;
  void Row(const TFetchRow& row) override;
  bool Asksize(const std::string& sender, const std::string& subject, int64_t bytes) override;
  TPreselectMode Preselect(std::vector<TPreselectItem>& items) override;
  void Failure(const std::string& text) override;
  void Progress(int64_t received, int64_t size) override;
  void Accountprogress(int handled, int count) override;
  bool Allowplain(const std::string& server) override;

 private:
  TFetchRun& run_;
  TFilter& filter_;
  TFetchAsk default_ask_;
  TFetchAsk* ask_ = &default_ask_;
  std::vector<TFetchRow> rows_;
};

}  // namespace quill
