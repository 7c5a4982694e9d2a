// The reading windows on the offscreen platform: the HTML view asks the
// network for nothing and shows the message's own pictures, links open only
// as the user allows, the message window's commands, the attachments'
// viewers, the link collection and the viewer settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QPrinter>
#include <QTcpServer>
#include <QTest>
#include <QTextCursor>

#include "config/paths.h"
#include "exchange/storing.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "qtmain.h"
#include "reader/ui/htmlview.h"
#include "reader/ui/linkauswahl.h"
#include "reader/ui/nachrichtenfenster.h"
#include "reader/ui/openattachment.h"
#include "reader/viewerchoice.h"
#include "store/storedtext.h"
#include "widgets/dialogs.h"
#include "widgets/texteditor.h"
#include "widgets/textreplacedialog.h"
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

using namespace quill;
using namespace quill::reader;
using Lines = std::vector<std::string>;

namespace {

// Each fixture gets its own directory under /tmp; the trailing slash lets paths be built by
// appending names.
std::string TempDir() {
  char tmpl[] = "/tmp/quill-reader-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// A small PNG picture.
std::string Png() {
  // Encodes a 4x4 red image through an in-memory buffer, giving real PNG bytes for the attachment
  // and picture tests.
  QImage img(4, 4, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes.toStdString();
}

// Points the program's data directory and settings file into a fresh directory. It replaces
// message boxes, file dialogs and the link and mail openers with recorders, so tests see what
// would have been shown or opened without any real dialog. Box hooks return answer_ and file
// dialogs return file_, which each test sets before the action that asks.
class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = TempDir();
    Paths().Datadirectory = dir_;
    Paths().Settingsfile = dir_ + "quillpost.ini";
    DialogHooks().Box = [this](QWidget*, TBoxKind, const std::string& t) {
      boxes_.push_back(t);
      return answer_;
    };
    DialogHooks().File = [this](QWidget*, bool, const std::string& title, const std::string&, const std::string&,
                                const QString& filters) {
      titles_.push_back(title);
      filters_.push_back(filters);
      return file_;
    };
    // Both window classes have their own static hooks, so each pair is sent to the same recorders.
    Thtmlviewform::Openurlhook() = [this](const std::string& u) { urls_.push_back(u); };
    Thtmlviewform::Newmessagehook() = [this](const std::string& a) { mails_.push_back(a); };
    Tnachrichtenfenster::Openurlhook() = [this](const std::string& u) { urls_.push_back(u); };
    Tnachrichtenfenster::Newmessagehook() = [this](const std::string& a) { mails_.push_back(a); };
  }
  // The hooks are reset so that a later test cannot call into this fixture's lambdas, which
  // capture this; then the directory is removed.
  void TearDown() override {
    DialogHooks() = {};
    Viewerhost() = {};
    system(("rm -rf '" + dir_ + "'").c_str());
  }
  // boxes_ holds the message box texts, titles_ and filters_ hold the file dialog arguments, and
  // urls_ and mails_ hold what the views tried to open.
  std::string dir_;
  std::vector<std::string> boxes_, titles_, urls_, mails_;
  std::vector<QString> filters_;
  std::string file_;
  bool answer_ = false;
};

}  // namespace

// ---------------------------------------------------------------- HTML view

TEST_F(Reader, HtmlMailLoadsNothingRemoteAndShowsItsInlinePicture) {
  // A local server counts every connection, so any attempt by the view to fetch the remote
  // stylesheet, background or picture raises the count.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&]() {
    ++connections;
    delete server.nextPendingConnection();
  });
  const std::string remote = "http://127.0.0.1:" + std::to_string(server.serverPort());
  // The page points at the local server from a stylesheet link, a CSS background and an image. It
  // also refers to a cid picture, a local file and an outside tracker; only the cid picture may
  // load.
  const std::string html = "<html><head><title>Angebot</title>"
                           "<link rel=\"stylesheet\" href=\"" + remote + "/style.css\">"
                           "<style>body { background-image: url(" + remote + "/bg.png); }</style></head><body>"
                           "<p>Hallo</p><img src=\"" + remote + "/pixel.gif?id=4711\">"
                           "<img src=\"cid:part1.ABC@example.org\"><img src=\"file:///etc/passwd\">"
                           "<img src=\"https://tracker.example/p.gif\"></body></html>";
  // A message as it comes: the picture embedded with a Content-ID.
  TMailMessage m;
  m.SetFrom("Shop", "shop@example.org");
  m.ToList.Add("Ich", "me@example.org");
  m.SetSubject("Angebot");
  m.SetPlainText("Hallo");
  m.SetTextPart(html, m.HtmlPart, "text/html");
  m.AttachStream(Png(), "logo.png", true, "image/png");
  m.MakeConsistent();
  std::string source = m.SourceText();
  // The builder names the part; the sender's mailer chose another Content-ID.
  const size_t cid = source.find("Content-ID:");
  // If the built source has a Content-ID line, that line is rewritten; otherwise one is inserted
  // before the picture's Content-Type header.
  if (cid != std::string::npos) {
    const size_t eol = source.find("\r\n", cid);
    source.replace(cid, eol - cid, "Content-ID: <part1.ABC@example.org>");
  } else {
    const size_t pos = source.find("Content-Type: image/png");
    ASSERT_NE(pos, std::string::npos);
    source.insert(pos, "Content-ID: <part1.ABC@example.org>\r\n");
  }
  // Parsing and storing the message the way the program does saves the HTML part and the picture
  // as attachment files.
  TMailMessage parsed;
  parsed.ParseText(source, true);
  const TStoreAccount acc{"Ich", "me@example.org", dir_ + "Attachments/", "", ""};
  const TStoredRecord r = Mail_Ablegen(parsed, acc, "u1", "12.12.2026 16:00:00");
  ASSERT_TRUE(r.Complete());
  // Two files are expected, the HTML part and the picture, and the loop tells them apart by the
  // .html extension.
  const Lines files = Trustedattachmentfiles(r.Text, r.Attachlength, 'U', acc.Attachmentdir);
  ASSERT_EQ(files.size(), 2u);
  std::string htmlfile, picture;
  for (const auto& f : files) (ExtractFileExt(f) == ".html" ? htmlfile : picture) = f;
  ASSERT_FALSE(htmlfile.empty());

  auto* w = new Thtmlviewform;
  ASSERT_TRUE(w->Loadfile(htmlfile, {"Angebot", "shop@example.org", "me@example.org", "", files}));
  w->show();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 400) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(connections, 0);
  EXPECT_EQ(w->windowTitle(), Utf8("Angebot"));
  // The picture came from its saved file, and nothing else was read.
  ASSERT_EQ(w->Browser()->Loaded().size(), 1u);
  EXPECT_EQ(w->Browser()->Loaded()[0], OsPath(picture));
  // Only a lower bound is checked for the refused remote references.
  EXPECT_GE(w->Browser()->Remoteblocked(), 3);
  EXPECT_TRUE(w->findChild<QLabel*>(Utf8("blockiert"))->text().startsWith(Utf8("Entfernte Inhalte blockiert")));
  // The screenshot goes under the build directory for inspection; the test does not compare it.
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  w->resize(600, 300);
  w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/htmlview-inline.png"));
  delete w;
}

TEST_F(Reader, HtmlLinksOpenOnlyAsTheUserAllows) {
  const std::string file = dir_ + "mail.html";
  // The second link shows one host as its text but points elsewhere; the third shows a host that
  // matches its target.
  WriteFileAtomic(file,
                  "<html><body><a href=\"http://a.example/x\">hier</a> "
                  "<a href=\"https://evil.example/login\">www.meine-bank.de</a> "
                  "<a href=\"https://bank.example/\">https://www.bank.example/</a></body></html>");
  Thtmlviewform w;
  ASSERT_TRUE(w.Loadfile(file, {}));
  // The rendered HTML is kept to prove that clicks made while links are off do not navigate inside
  // the view.
  const QString before = w.Browser()->toHtml();
  // Links off: a new mail still opens, web links do nothing and the view stays.
  w.Linkclicked(QUrl(Utf8("MAILTO:anna@example.org")));
  w.Linkclicked(QUrl(Utf8("http://a.example/x")));
  w.Linkclicked(QUrl(Utf8("file:///etc/passwd")));
  EXPECT_EQ(mails_, Lines{"anna@example.org"});
  EXPECT_TRUE(urls_.empty());
  EXPECT_EQ(w.Browser()->toHtml(), before);
  // Links on: http and https open; a link showing another host asks first.
  w.Linksaktivieren()->trigger();
  w.Linkclicked(QUrl(Utf8("http://a.example/x")));
  w.Linkclicked(QUrl(Utf8("https://bank.example/")));  // shows its own host
  EXPECT_EQ(urls_, (Lines{"http://a.example/x", "https://bank.example/"}));
  EXPECT_TRUE(boxes_.empty());
  // When the user declines, the question names the real target and nothing opens.
  answer_ = false;
  w.Linkclicked(QUrl(Utf8("https://evil.example/login")));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("https://evil.example/login"), std::string::npos);
  EXPECT_EQ(urls_.size(), 2u);
  // Confirming opens the same link. With links on, other schemes such as ftp also go to the open
  // hook.
  answer_ = true;
  w.Linkclicked(QUrl(Utf8("https://evil.example/login")));
  EXPECT_EQ(urls_.back(), "https://evil.example/login");
  w.Linkclicked(QUrl(Utf8("ftp://files.example/a")));
  EXPECT_EQ(urls_.back(), "ftp://files.example/a");
}

TEST_F(Reader, UnreadableHtmlFileIsRefused) {
  Thtmlviewform w;
  EXPECT_FALSE(w.Loadfile(dir_ + "fehlt.html", {}));
}

// ---------------------------------------------------------------- message window

namespace {
// Fills a message window with two Y-Attachment lines among the body lines, for the save and
// forward tests that check which lines are kept.
void Fill(Tnachrichtenfenster& w) {
  w.Setmessage("\"Anna\"<anna@example.org>", "me@example.org", "Hallo", "01.12.2026 10:30", 1234,
               {"Y-Attachment=/tmp/a.pdf", "Erste Zeile", "Y-Attachment=/tmp/b", "Letzte Zeile"});
}
}  // namespace

TEST_F(Reader, SavingTwiceAddsTheHeaderBlockOnce) {
  Tnachrichtenfenster w;
  Fill(w);
  w.show();
  EXPECT_EQ(w.windowTitle(), Utf8("Hallo"));
  EXPECT_EQ(w.Panel(1, 4)->text(), Utf8("1234 Bytes"));
  file_ = dir_ + "mail.txt";
  ASSERT_TRUE(w.Speichern());
  // The second save must not put the date, from, to and subject block in front again. The expected
  // file has it once, followed by all four body lines including the attachment lines.
  ASSERT_TRUE(w.Speichern());
  std::string saved;
  ASSERT_TRUE(ReadWholeFile(file_, saved));
  EXPECT_EQ(saved,
            "Datum   : 01.12.2026 10:30\r\nVon     : \"Anna\"<anna@example.org>\r\nAn      : me@example.org\r\n"
            "Betreff : Hallo\r\nY-Attachment=/tmp/a.pdf\r\nErste Zeile\r\nY-Attachment=/tmp/b\r\nLetzte Zeile\r\n");
  // Printing adds nothing more; a new showing may add it again.
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(ToQ(dir_ + "mail.pdf"));
  w.Drucken(&printer);
  // Eight lines are the four header lines added by the first save plus the four body lines, so
  // printing added none.
  EXPECT_EQ(w.body->Linecount(), 8);
  EXPECT_GT(FileSize(dir_ + "mail.pdf"), 0);
  w.hide();
  w.show();
  EXPECT_FALSE(w.Headeradded());
  // Without a compose window to open, answering and forwarding are disabled.
  for (const char* c : {"Beantworten", "Weiterleiten", "Vorgefertigte Antwort"})
    EXPECT_FALSE(w.Command(Utf8(c))->isEnabled()) << c;
}

TEST_F(Reader, ClickingASelectionOpensAddressesAndWebLinksOnly) {
  Tnachrichtenfenster w;
  w.Setmessage("a@x", "b@x", "S", "D", 1,
               {"Schreib an Anna <anna@example.org> oder", "https://www.example.org/seite", "nur Text"});
  w.show();
  const struct {
    int line;
    int from, length;
    const char* url;
    const char* mail;
  } cases[] = {
      {0, 11, 26, "", "anna@example.org"},
      {1, 0, 29, "https://www.example.org/seite", ""},
      {2, 0, 8, "", ""},  // no "@", no link: nothing
  };
  for (const auto& c : cases) {
    urls_.clear();
    mails_.clear();
    const QTextBlock b = w.body->document()->findBlockByNumber(c.line);
    w.body->Selectrange(b.position() + c.from, c.length);
    // The click position is fixed, so what opens depends only on the selection made before.
    QTest::mousePress(w.body->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(urls_, *c.url ? Lines{c.url} : Lines{}) << c.line;
    EXPECT_EQ(mails_, *c.mail ? Lines{c.mail} : Lines{}) << c.line;
  }
}

TEST_F(Reader, TallMessageFitsTheScreen) {
  Tnachrichtenfenster w;
  w.Setmessage("a@x", "b@x", "S", "D", 1, Lines(500, "Zeile"));
  w.show();
  const int screen = w.screen()->availableGeometry().height();
  // A 500-line message is capped at the available screen height less 36 pixels.
  EXPECT_EQ(w.height(), screen - 36);
  Tnachrichtenfenster s;
  s.Setmessage("a@x", "b@x", "S", "D", 1, Lines(3, "Zeile"));
  s.show();
  // A short message is sized to its lines: three line heights of the body font plus a fixed 155.
  EXPECT_EQ(s.height(), 3 * QFontMetrics(s.body->font()).height() + 155);
}

// ---------------------------------------------------------------- attachments

TEST_F(Reader, OpenattachmentShowsBlocksAndStartsAsDecided) {
  // The viewer host callbacks record what would be shown, reported or started. Shell returns 42,
  // and every opened file is later expected to give a result of at least 32.
  std::vector<std::string> shown, status, shell;
  TViewerhost& h = Viewerhost();
  h.Settingsdirectory = dir_;
  h.Showtext = [&](const std::string& f) { shown.push_back("text " + ExtractFileName(f)); };
  h.Showpicture = [&](const std::string& f) { shown.push_back("picture " + ExtractFileName(f)); };
  h.Showhtml = [&](const std::string& f, const THtmlmessage& m) {
    shown.push_back("html " + ExtractFileName(f) + " " + m.Subject);
  };
  h.Status = [&](const std::string& t) { status.push_back(t); };
  h.Shell = [&](const std::string& f, const std::string& p, const std::string& d) {
    shell.push_back(ExtractFileName(f) + "|" + ExtractFileName(p) + "|" + d);
    return 42;
  };
  // The one configured viewer maps .pdf to a program; the extension lookup ignores case, so a.PDF
  // goes to it.
  ASSERT_TRUE(Writeviewerlist(dir_, {".pdf /usr/bin/okular"}));
  for (const char* n : {"a.PDF", "b.h", "c.com", "LIESMICH", "d.jpg", "e.exe", "f.pdf.desktop", "g.ods"})
    WriteFileAtomic(dir_ + n, "x");
  // A missing file returns 0 and reaches none of the callbacks.
  EXPECT_EQ(Openattachment(dir_ + "fehlt.txt", "", dir_, 1), 0);
  for (const char* n : {"a.PDF", "b.h", "c.com", "LIESMICH", "d.jpg", "e.exe", "f.pdf.desktop", "g.ods"})
    EXPECT_GE(Openattachment(dir_ + n, "", "/work", 1, {"Betreff", "", "", "", {}}), 32) << n;
  // The .h file goes to the HTML viewer with the subject passed in. .com and a name without an
  // extension go to the text viewer, and .jpg to the picture viewer. .exe and the .desktop name
  // behind a .pdf-looking part are refused with a status text, and .ods falls to the shell with no
  // program.
  EXPECT_EQ(shown, (Lines{"html b.h Betreff", "text c.com", "text LIESMICH", "picture d.jpg"}));
  EXPECT_EQ(status, (Lines{"e.exe: Sicherheitsgef\xE4rdende Daten werden nicht ausgef\xFChrt.",
                           "f.pdf.desktop: Sicherheitsgef\xE4rdende Daten werden nicht ausgef\xFChrt."}));
  EXPECT_EQ(shell, (Lines{"okular|a.PDF|/work", "g.ods||/work"}));
}

// ---------------------------------------------------------------- link collection, viewer settings

TEST_F(Reader, LinkCollectionImportsADuplicatedLinkOnceAndKeepsItsFile) {
  WriteFileAtomic(dir_ + "bookmark.htm",
                  "<DT><A HREF=\"http://x.example/\">X</A>\r\n<DT><A HREF=\"http://x.example/\">X</A>\r\n");
  Tlinkauswahlform d(dir_);
  d.show();
  EXPECT_EQ(d.Links().size(), 1u);  // the default entry
  file_ = dir_ + "bookmark.htm";
  // The file dialog hook returns the bookmark file. Its two identical lines add one link, and the
  // message box reports one added.
  d.Importieren();
  EXPECT_EQ(d.Links().back(), "http://x.example/");
  EXPECT_EQ(d.Links().size(), 2u);
  EXPECT_EQ(boxes_.back(), "1 Links hinzugef\xFCgt");
  d.List()->setCurrentRow(1);
  // Accepting with the imported row selected makes that link the choice, and the list is
  // afterwards found saved in bookmark.link.
  d.accept();
  EXPECT_EQ(d.Chosen(), "http://x.example/");
  std::string saved;
  ASSERT_TRUE(ReadWholeFile(dir_ + "bookmark.link", saved));
  EXPECT_NE(saved.find("http://x.example/\r\n"), std::string::npos);
}

TEST_F(Reader, ViewerSettingsEditAndWriteTheList) {
  Tviewersetzenform d(dir_);
  d.show();
  EXPECT_EQ(d.Erweiterung->text(), Utf8(".txt"));
  // An extension typed without a dot and in upper case is stored as .pdf.
  d.Erweiterung->setText(Utf8("PDF"));
  d.Anwendung->setText(Utf8("/usr/bin/okular"));
  d.Anfuegen();
  EXPECT_EQ(d.Lines(), Lines{".pdf /usr/bin/okular"});
  d.Aendern();  // nothing selected
  EXPECT_EQ(boxes_.back(), "Zuerst einen Eintrag ausw\xE4hlen !");
  // The file dialog hook answers with evince. After the row is selected, Aendern replaces the
  // program of the selected entry, and accepting writes the list that is read back below.
  file_ = "/usr/bin/evince";
  d.Programmwaehlen();
  EXPECT_EQ(filters_.back(), Utf8("Alle Dateien (*)"));  // programs without ".exe" are offered
  d.eintraege->setCurrentRow(0);
  d.Aendern();
  d.accept();
  EXPECT_EQ(Readviewerlist(dir_).Lines, Lines{".pdf /usr/bin/evince"});
}

TEST_F(Reader, FindInTheMessageWindowSearchesAndNeverReplaces) {
  // A replace dialog is installed for the window to use and removed at the end.
  SetTextreplacedialog(new Ttextreplacedialog);
  Tnachrichtenfenster w;
  w.Setmessage("a@x", "b@x", "S", "D", 1, {"Angebot eins", "kein", "Angebot zwei"});
  w.show();
  // The dialog comes up with replacing asked for; the window drops it.
  using namespace quill::searchbits;
  w.Finder()->Options = kReplace | kReplaceall | kWholetext;
  // The modal dialog runs its own event loop, so the text is typed and OK is pressed from a
  // zero-delay timer that fires inside that loop.
  QTimer::singleShot(0, []() {
    auto* d = qobject_cast<Ttextreplacedialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->suchtext->setCurrentText(Utf8("Angebot"));
    d->okbutton->click();
  });
  w.Command(Utf8("Suchen"))->trigger();
  EXPECT_EQ(w.body->Selectedtext(), "Angebot");
  // Find next moves the caret to the second match in the third text line, and the text stays
  // unchanged.
  w.Command(Utf8("Weitersuchen"))->trigger();
  EXPECT_EQ(w.body->Caretline(), 2);
  EXPECT_EQ(w.body->Lines(), (Lines{"Angebot eins", "kein", "Angebot zwei"}));
  SetTextreplacedialog(nullptr);
}

TEST_F(Reader, ForwardTextDropsEveryAttachmentLineAndKeepsTheWindowsText) {
  Tnachrichtenfenster w;
  Fill(w);
  w.show();
  // Attachment lines are left out, and the header block appears once between the begin and end
  // markers, after the recipient lines.
  const Lines text = w.Forwardtext(80);
  EXPECT_EQ(text, (Lines{"Diese Mail wurde geschickt an ", "me@example.org", "und wurde an Sie weitergeleitet :", "",
                         "------- Beginn der Orginal Nachricht ------", "Datum   : 01.12.2026 10:30",
                         "Von     : \"Anna\"<anna@example.org>", "An      : me@example.org", "Betreff : Hallo",
                         "Erste Zeile", "Letzte Zeile", "------- Ende der Orginal Nachricht ------"}));
  // The window keeps its text with the header block once.
  EXPECT_EQ(w.Forwardtext(80), text);
  EXPECT_EQ(w.body->Linecount(), 8);
}

TEST_F(Reader, AnsweringQuotesACopyAndForwardingTakesTheSavedFilesThatExist) {
  Tnachrichtenfenster w;
  Fill(w);
  WriteFileAtomic(dir_ + "a.pdf", "%PDF");
  // The second attachment path is never created, so forwarding passes on only the first.
  w.Attachments = {dir_ + "a.pdf", dir_ + "weg.pdf"};
  std::vector<Lines> answered;
  w.Answerhook = [&](const Lines& text) { answered.push_back(text); };
  std::vector<Tnachrichtenfenster::TForward> forwarded;
  w.Forwardhook = [&](const Tnachrichtenfenster::TForward& f) { forwarded.push_back(f); };
  w.show();
  const Lines original = w.body->Lines();
  // Each answer gets the body as it was, so answering twice must not change the window's text
  // between calls.
  w.Command(Utf8("Beantworten"))->trigger();
  w.Command(Utf8("Beantworten"))->trigger();
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered[0], original);
  EXPECT_EQ(answered[1], original);  // the second answer quotes the message again
  EXPECT_EQ(w.body->Lines(), original);
  // The recipient picked in the form Name <address> is passed on rewritten, with the name quoted
  // and no space before the bracket.
  w.Pickrecipient = [](std::string& r) { r = "Bert Beispiel <bert@example.org>"; };
  w.Command(Utf8("Weiterleiten"))->trigger();
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].To, "\"Bert Beispiel\"<bert@example.org>");
  EXPECT_EQ(forwarded[0].Caption, "\"Anna\"<anna@example.org> : Hallo");
  EXPECT_EQ(forwarded[0].Subject, "Hallo");
  EXPECT_EQ(forwarded[0].Body, w.Forwardtext(80));
  EXPECT_EQ(forwarded[0].Attachments, Lines{dir_ + "a.pdf"});
  EXPECT_FALSE(w.Command(Utf8("Vorgefertigte Antwort"))->isEnabled());
}

TEST_F(Reader, HtmlAnswerQuotesTheDocumentsText) {
  const std::string file = dir_ + "mail.html";
  WriteFileAtomic(file, "<html><body><p>Erste Zeile</p><p>Zweite</p></body></html>");
  std::vector<Lines> answered;
  std::string subject;
  // The static hook is reset right after the call, so the lambda, which refers to local variables,
  // is not called later.
  Thtmlviewform::Answerhook() = [&](const Lines& lines, const THtmlmessage& m) {
    answered.push_back(lines);
    subject = m.Subject;
  };
  Thtmlviewform w;
  ASSERT_TRUE(w.Loadfile(file, {"Betreff", "a@x", "b@x", "01.12.2026 10:30", {}, "in", 3}));
  w.Beantworten();
  Thtmlviewform::Answerhook() = nullptr;
  ASSERT_EQ(answered.size(), 1u);
  // Each paragraph of the document becomes one quoted line, without tags.
  EXPECT_EQ(answered[0], (Lines{"Erste Zeile", "Zweite"}));
  EXPECT_EQ(subject, "Betreff");
}
