// quillpost-tool pop3 and smtp: one POP3 operation or one SMTP send, with the
// same clients the fetch and send runs use.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "message/mailmessage.h"
#include "platform/files.h"
#include "tool/tool.h"
#include "transport/pop3client.h"
#include "transport/smtpclient.h"

using namespace quill;
using namespace quill::tool;

namespace {


// A hostile server's reply can be endless; an error shows only its start.
constexpr size_t kShownReplyBytes = 300;

int Fail(const std::string& response, const std::string& fallback) {
  std::string text = response.empty() ? fallback : response;
  if (text.size() > kShownReplyBytes) {
    text.resize(kShownReplyBytes);
    text += " [...]";
  }
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  PrintError(text);
  return 1;
}

bool Number(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::atoi(text.c_str());
  return true;
}

// Server options shared by both commands; false when one is missing.
struct ServerOptions {
  std::string host, user, pass, ca;
  bool tls = false;
  bool allow_plain = false;  // the password may cross an unencrypted connection
};

// The password comes from --pass-file (its first line), --pass or the
// environment variable QUILLPOST_PASSWORD, in that order: an argument is
// visible to every local user in the process list, a file or the
// environment is not. The extra CA file defaults to "zertifikate.pem" in the
// command's data directory.
bool TakeServerOptions(const Context& ctx, std::vector<std::string>& args, ServerOptions& o) {
  o.tls = TakeFlag(args, "--tls");
  o.allow_plain = TakeFlag(args, "--allow-plain");
  TakeOption(args, "--ca", o.ca);
  const bool ok = TakeOption(args, "--host", o.host);
  TakeOption(args, "--user", o.user);
  std::string pass_file;
  const bool have_file = TakeOption(args, "--pass-file", pass_file);
  const bool have_pass = TakeOption(args, "--pass", o.pass);
  o.host = Arg(o.host);
  o.user = Arg(o.user);
  o.pass = Arg(o.pass);
  o.ca = Arg(o.ca);
  if (have_file) {
    std::string bytes;
    if (!ReadWholeFile(Arg(pass_file), bytes)) {
      PrintError("Kennwortdatei nicht lesbar: " + Arg(pass_file));
      return false;
    }
    size_t end = bytes.find_first_of("\r\n");
    o.pass = Arg(bytes.substr(0, end));
  } else if (!have_pass) {
    if (const char* env = std::getenv("QUILLPOST_PASSWORD")) o.pass = Arg(env);
  }
  if (o.ca.empty() && !std::getenv("QUILLPOST_CA_FILE") &&
      FileExists(ctx.data_dir + kTrustedCaFileName))
    o.ca = ctx.data_dir + kTrustedCaFileName;
  return ok && !o.host.empty();
}

void WriteRaw(const std::string& bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }

}  // namespace

int ToolCommand_pop3(Context& ctx) {
  std::vector<std::string> args = ctx.args;
  ServerOptions o;
  if (!TakeServerOptions(ctx, args, o) || args.empty()) {
    PrintError("Aufruf: quillpost-tool pop3 --host H[:PORT] [--tls] [--ca DATEI] [--allow-plain] --user U "
               "[--pass P|--pass-file DATEI] "
               "list|uidl N|top N ZEILEN|retr N|dele N");
    return 2;
  }
  const std::string op = args[0];
  int number = 0, lines = 0;
  const bool needsNumber = op == "uidl" || op == "top" || op == "retr" || op == "dele";
  if ((op != "list" && !needsNumber) || (needsNumber && (args.size() < 2 || !Number(args[1], number))) ||
      (op == "top" && (args.size() < 3 || !Number(args[2], lines)))) {
    PrintError("Unbekannte oder unvollst\xE4ndige POP3-Anweisung: " + Arg(op));
    return 2;
  }
  auto app = MakeCoreApp();
  TPop3Client client;
  client.Host = o.host;
  client.UseTls = o.tls;
  client.CaFile = o.ca;
  client.AllowPlain = o.allow_plain;
  client.UserName = o.user;
  client.Password = o.pass;
  client.SetTimeOut(60);
  if (!client.Connect()) return Fail(client.LastResponse(), "Keine Verbindung zu " + o.host);
  if (!client.Login()) {
    const std::string response = client.LastResponse();
    client.CloseConnection();
    return Fail(response, "Anmeldung abgelehnt");
  }
  bool ok = true;
  if (op == "list") {
    ok = client.MessageCount >= 0;  // a LIST reply that does not add up lists nothing
    for (int n = 1; n < static_cast<int>(client.MessageSizes.size()); ++n)
      PrintLine(std::to_string(n) + " " + std::to_string(client.MessageSizes[n]));
  } else if (op == "uidl") {
    const std::string id = client.UniqueId(number);
    ok = !id.empty();
    if (ok) PrintLine(id);
  } else if (op == "top") {
    ok = client.RetrieveTop(number, lines);
    if (ok) WriteRaw(client.RetrievedText);
  } else if (op == "retr") {
    ok = client.Retrieve(number);
    if (ok) WriteRaw(client.RetrievedText);
  } else if (op == "dele") {
    ok = client.DeleteOnServer(number);
  }
  if (!ok) {
    const std::string response = client.LastResponse();
    client.CloseConnection();  // nothing marked for deletion is committed
    return Fail(response, "Fehler bei " + Arg(op));
  }
  // QUIT commits a DELE.
  if (!client.Quit()) return Fail(client.LastResponse(), "QUIT abgelehnt");
  return 0;
}

int ToolCommand_smtp(Context& ctx) {
  std::vector<std::string> args = ctx.args;
  ServerOptions o;
  std::string from, to;
  const bool ok = TakeServerOptions(ctx, args, o);
  TakeOption(args, "--from", from);
  TakeOption(args, "--to", to);
  if (!ok || from.empty() || to.empty() || args.size() != 1) {
    PrintError("Aufruf: quillpost-tool smtp --host H[:PORT] [--tls] [--ca DATEI] [--allow-plain] --user U "
               "[--pass P|--pass-file DATEI] "
               "--from A --to B[,C...] DATEI");
    return 2;
  }
  TMailMessage message;
  const std::string file = Arg(args[0]);
  if (!message.LoadFromFile(file)) {
    PrintError("Datei nicht lesbar: " + file);
    return 2;
  }
  message.MakeConsistent();
  auto app = MakeCoreApp();
  TSmtpClient client;
  client.Host = o.host;
  client.UseTls = o.tls;
  client.CaFile = o.ca;
  client.AllowPlain = o.allow_plain;
  client.UserName = o.user;
  client.Password = o.pass;
  client.PacketSize = 102400;
  client.SetTimeOut(60);
  client.MailMessage = &message;
  if (!client.Connect()) return Fail(client.LastResponse(), "Keine Verbindung zu " + o.host);
  if (!client.SendMessageTo(Arg(from), Arg(to))) {
    const std::string response = client.LastResponse();
    client.CloseConnection();
    return Fail(response, "Versand abgelehnt");
  }
  if (!client.Quit()) return Fail(client.LastResponse(), "QUIT abgelehnt");
  return 0;
}
