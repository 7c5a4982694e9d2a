// The fetch window, the pre-selection and the filter settings dialog,
// driven for real under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <filesystem>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "config/users.h"
#include "exchange/ui/fetchwindow.h"
#include "platform/files.h"
#include "storetestutil.h"
#include "qtmain.h"
#include "transport/testservers.h"

using namespace quill;
using namespace quill::test;

namespace {

// Answers the fetch run's questions without a dialog: size questions are refused, the preselection
// is cancelled, and both size questions and error texts are kept in told.
struct ScriptedAsk : TFetchAsk {
  std::vector<std::string> told;
  bool Asksize(QWidget*, const std::string& t) override {
    told.push_back(t);
    return false;
  }
  TPreselectMode Preselect(QWidget*, std::vector<TPreselectItem>&) override { return TPreselectMode::Cancelled; }
  void Error(QWidget*, const std::string& t) override { told.push_back(t); }
};

// store and filter are declared before run and w, which are built from them, so they are
// constructed first and destroyed last.
struct Fixture {
  std::string dir = TempDir();
  Tnmailbox store;
  TFilter filter{dir};
  std::unique_ptr<TFetchRun> run;
  std::unique_ptr<Tausgefilterte_Mails> w;
  ScriptedAsk ask;
  // The timeout and CA file go into the fetch environment; the real-server test passes the test
  // servers' CA.
  explicit Fixture(int timeout = 20, const std::string& ca = {}) {
    OpenStore(store, dir);
    TFetchEnvironment env;
    env.Datadirectory = dir;
    env.Timeout = timeout;
    env.CaFile = ca;
    run = std::make_unique<TFetchRun>(store, filter, env);
    w = std::make_unique<Tausgefilterte_Mails>(*run, filter);
    w->SetAsk(&ask);
  }
};

TFetchRow Row(int type, const std::string& subject, uint32_t colour) {
  TFetchRow r;
  r.Type = type;
  r.Sender = "\"Hans\"<hans@example.org>";
  r.Subject = subject;
  r.Recipients = "anna@example.org";
  r.Colour = colour;
  // Only rows that were not accepted carry a reason naming the filter list and the matched word.
  if (type != kFetchAccepted) r.Why = "betreff_filter.lst \"gewinn\"";
  return r;
}

}  // namespace

TEST(FetchWindow, RowsCarryTheAccountColourAndTheTypeCell) {
  Fixture f;
  const struct {
    int type;
    const char* cell;
    QColor colour;
  } rows[] = {{kFetchAccepted, "OK", Qt::white}, {kFetchBlocked, "Del", Qt::red}, {kFetchTrash, "Trash", Qt::yellow},
              {kFetchSkip, "Skip", Qt::red}};
  // Each row has the same account colour, which must show in column 2, while column 0 shows the
  // type's cell and colour.
  for (const auto& r : rows) f.w->Row(Row(r.type, std::string("Betreff ") + r.cell, 0xC0E0A0));
  ASSERT_EQ(f.w->ergebnis->rowCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.w->ergebnis->item(i, 0)->text(), QString::fromLatin1(rows[i].cell));
    EXPECT_EQ(f.w->ergebnis->item(i, 0)->background().color(), rows[i].colour) << i;
    EXPECT_EQ(f.w->ergebnis->item(i, 2)->background().color(), QColor(0xC0, 0xE0, 0xA0)) << i;
  }
  // The hint joins subject, sender, recipients and reason with CR LF.
  EXPECT_EQ(f.w->Ergebnishint(1), QString::fromUtf8("Betreff Del\r\nVon: \"Hans\"<hans@example.org>\r\nAn: "
                                                     "anna@example.org\r\nGrund: betreff_filter.lst \"gewinn\""));
  // A double click lets the sender through from now on.
  EXPECT_TRUE(f.w->Ergebnisdblclick(1));
  // The sender goes on the PosAbsender list exactly as written in the row.
  EXPECT_EQ(f.filter.List(TFilterListKind::PosAbsender).Items(), std::vector<std::string>{"\"Hans\"<hans@example.org>"});
  f.w->show();
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  // The screenshot is only written for inspection; nothing checks it.
  f.w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/fetchwindow.png"));
  // Clearing empties the grid.
  f.w->Clearbuttonclick();
  EXPECT_EQ(f.w->ergebnis->rowCount(), 0);
}

TEST(FetchWindow, PreselectionChoosesOnlyWithItsTwoButtons) {
  Tvorauswahldialog d;
  std::vector<TPreselectItem> items(3);
  for (int i = 0; i < 3; ++i) items[static_cast<size_t>(i)].Line = "Nachricht " + std::to_string(i + 1);
  items[1].Why = "gefiltert: Heuristik, Schritt 3";
  d.Setitems(items);
  EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Mails zum Abwurfen auswählen"));
  EXPECT_TRUE(d.List()->item(1)->text().contains(QStringLiteral("Heuristik")));
  d.Button(0)->click();  // all
  d.List()->item(2)->setCheckState(Qt::Unchecked);
  d.Button(1)->click();  // invert: only the third
  // Copies the list's check states back into the items.
  d.Takechecks(items);
  EXPECT_EQ((std::vector<bool>{items[0].Checked, items[1].Checked, items[2].Checked}),
            (std::vector<bool>{false, false, true}));
  d.show();
  d.reject();  // the close box: nothing is downloaded or deleted
  EXPECT_EQ(d.Mode(), TPreselectMode::Cancelled);
  d.Setitems(items);
  // Button 3 chooses deletion.
  d.Button(3)->click();
  EXPECT_EQ(d.Mode(), TPreselectMode::Delete);
  d.Setitems(items);  // a new use starts without a mode
  EXPECT_EQ(d.Mode(), TPreselectMode::Cancelled);
}

TEST(FetchWindow, FilterSettingsActAtOnceAndAreWrittenOnClose) {
  const std::string dir = TempDir();
  const std::string ini = dir + "quillpost.ini";
  {
    // The inner scope ends this TIniFile before the dialog opens the same file.
    TIniFile f(ini, 0600);
    f.WriteInteger(keys::kFiltereinstellungen, keys::kGrossbuchstabenzahl, 0);  // would filter every message
  }
  TFilterSettings s;
  Tfiltereinstellungsdialog d(s, ini);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Sondereinstellungen"));
  EXPECT_TRUE(s.Heuristikfilter);
  EXPECT_EQ(s.Grossbuchstabenzahl, 8);  // 0 reads as the default
  EXPECT_EQ(s.Leerzeichenzahl, 5);
  EXPECT_EQ(s.Ziffernzahl, 6);
  // Listeneintraege defaults to -1.
  EXPECT_EQ(s.Listeneintraege, -1);
  EXPECT_EQ(s.Sonderzeichen, 3);
  EXPECT_EQ(s.MaximaleMailgroesse, 200);
  EXPECT_FALSE(s.SPAMDownload || s.Vorschau || s.Underscorereplace);
  EXPECT_TRUE(d.spamdownload->toolTip().contains(QStringLiteral("Papierkorb")));
  // Changing a control updates s at once, without waiting for accept.
  d.grossbuchstabencount->setValue(4);
  d.spamdownload->setChecked(true);
  EXPECT_EQ(s.Grossbuchstabenzahl, 4);  // the next message is judged with it
  EXPECT_TRUE(s.SPAMDownload);
  d.show();
  // Accepting writes the settings, which a fresh read of the ini file then confirms.
  d.accept();
  TIniFile back(ini);
  EXPECT_EQ(back.ReadInteger(keys::kFiltereinstellungen, keys::kGrossbuchstabenzahl, 0), 4);
  EXPECT_TRUE(back.ReadBool(keys::kFiltereinstellungen, keys::kSPAMDownload, false));
}

TEST(FetchWindow, FetchesRealMailIntoTheGrid) {
  TestServers servers;
  ASSERT_TRUE(servers.Ok()) << servers.Log();
  // The run gets the servers' CA file, so their certificate is accepted.
  Fixture f(20, servers.caFile);
  TUser u;
  u.Mailadresse = "anna@example.org";
  u.Name = "Anna";
  u.Benutzername = "anna";
  u.Passwort = "geheim";
  u.Popserver = "127.0.0.1:" + std::to_string(servers.pop3);
  u.Attachmentdir = f.dir + "Attachments/";
  // The fetch takes its account from the users saved in the data directory.
  ASSERT_TRUE(Saveusers(f.dir, {u}));
  servers.PutMail("anna", "From: Hans <hans@example.org>\r\nTo: anna@example.org\r\nSubject: Hallo\r\n\r\nText\r\n");
  // Runs the whole fetch and returns its summary once done, so the grid can be checked right
  // after.
  const TFetchSummary s = f.w->Empfangenclick(true);
  EXPECT_EQ(s.Text, "1 neue Mail abgerufen ");
  ASSERT_EQ(f.w->ergebnis->rowCount(), 1);
  EXPECT_EQ(f.w->ergebnis->item(0, 0)->text(), QStringLiteral("OK"));
  EXPECT_EQ(f.w->ergebnis->item(0, 2)->text(), QStringLiteral("Hallo"));
  EXPECT_EQ(f.w->status->text(), QStringLiteral("Abrufen beendet !"));
  EXPECT_EQ(f.w->windowTitle(), QStringLiteral("1 neue Mail abgerufen "));
  // The fetched message is also stored, counted under "in".
  EXPECT_EQ(f.store.ReadHeader("in").Count, 1);
}
