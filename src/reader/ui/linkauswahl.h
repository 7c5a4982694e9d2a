#pragma once
// The link collection window `Tlinkauswahlform` ("Link auswählen") and the
// viewer settings window `Tviewersetzenform` ("Viewer setzen").
#include <QDialog>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QListWidget;

namespace quill::reader {

class Tlinkauswahlform : public QDialog {
  Q_OBJECT
 public:
  // `settingsdir`: where "bookmark.link" is kept.
  explicit Tlinkauswahlform(const std::string& settingsdir, QWidget* parent = nullptr);

  QListWidget* List() const { return list_; }
  std::vector<std::string> Links() const;
  void Setlinks(const std::vector<std::string>& links);
  // The entry selected when the window closed ("" when none).
  std::string Chosen() const;

  void Importieren();
  void Exportieren();
  void Mehrfachauswahl(bool on);
  void Loeschen();
  void Erweitern();
  void Sortieren();
  void Duplikateloeschen();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  std::vector<int> Selectedrows() const;
  std::string dir_;
  QListWidget* list_;
  QAction* multi_;
};

class Tviewersetzenform : public QDialog {
  Q_OBJECT
 public:
  explicit Tviewersetzenform(const std::string& settingsdir, QWidget* parent = nullptr);

  QListWidget* eintraege;
  QLineEdit* Erweiterung;
  QLineEdit* Anwendung;

  void Eintragclick();
  void Erweiterungexit();
  void Programmwaehlen();
  void Anfuegen();
  void Aendern();
  void Loeschen();
  std::vector<std::string> Lines() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  std::string dir_;
};

}  // namespace quill::reader
