// Judges generated headers against full filter lists in the fetch run's
// order and compares with the floor: the same substring terms searched with
// a plain std::string::find loop. Also shows what compiling each pattern
// entry once saves over compiling it for every message.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "exchange/filter.h"
#include "exchange/sgrep.h"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 10000;
constexpr int kEntries = 1000;
constexpr int kPatterns = 100;

std::mt19937 rng(20261212);

std::string Word(int min_len = 4, int max_len = 9) {
  std::uniform_int_distribution<int> len(min_len, max_len), ch(0, 25);
  std::string w;
  for (int n = len(rng); n > 0; --n) w.push_back(static_cast<char>('a' + ch(rng)));
  return w;
}

std::string Words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + Word();
  return s;
}

TFilterTexts MakeMessage(int i) {
  TFilterTexts t;
  std::string name = Word(3, 7) + " " + Word(4, 10);
  name[0] = static_cast<char>(name[0] - 32);
  t.sender_address = Word() + "@" + Word() + ".de";
  t.sender = "\"" + name + "\"<" + t.sender_address + ">";
  t.subject = Words(3 + i % 5);
  t.subject[0] = static_cast<char>(t.subject[0] - 32);
  t.recipients = "\"Ich\"<ich@x.de>";
  t.to_text = "Ich ich@x.de";
  std::string h;
  for (int r = 0; r < 4; ++r)
    h += "Received: from " + Word() + ".example ([10.0.0." + std::to_string(r) + "]) by mx." +
         Word() + ".de with ESMTP id " + Word(10, 12) + "; Sat, 12 Dec 2026 10:0" +
         std::to_string(r) + ":00 +0100\r\n";
  h += "From: " + t.sender + "\r\nTo: \"Ich\" <ich@x.de>\r\nSubject: " + t.subject +
       "\r\nDate: Sat, 12 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + Word(12, 16) + "@" + Word() +
       ".de>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
       "X-Mailer: " + Word() + " 1.0\r\nX-Info: " + Words(8);
  t.raw_header_lines = t.header_lines = h;
  t.body = Words(60);
  return t;
}

std::vector<std::string> TermEntries() {
  std::vector<std::string> v;
  for (int i = 0; i < kEntries; ++i) v.push_back(i % 4 == 0 ? Word(6, 9) + "& " + Word(6, 9) : Word(6, 10));
  return v;
}

std::vector<std::string> PatternEntries() {
  const char* shapes[] = {"Subject:*%s", "@0From:*%s", "X-%%A:*%s", "%s%%N@", "[-a-z0-9]%s",
                          "From:*\"%s\"*@", "{2:4}(%s)x", "%s|%sq", "Received:*%s*ESMTP", "Message-ID:*%s"};
  std::vector<std::string> v;
  for (int i = 0; i < kPatterns; ++i) {
    char buf[256];
    std::string w = Word(7, 10);
    std::snprintf(buf, sizeof buf, shapes[i % 10], w.c_str(), w.c_str());
    v.push_back(buf);
  }
  return v;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main() {
  std::vector<TFilterTexts> messages;
  for (int i = 0; i < kMessages; ++i) messages.push_back(MakeMessage(i));

  TFilter filter("/nonexistent-bench-dir/");  // saving fails quietly; the lists stay in memory
  const TFilterListKind term_lists[] = {TFilterListKind::Allgemein,  TFilterListKind::Betreff,
                                        TFilterListKind::PosAbsender, TFilterListKind::PosEmpfaenger,
                                        TFilterListKind::Absender,   TFilterListKind::PosBetreff};
  for (TFilterListKind k : term_lists) filter.ReplaceList(k, TermEntries());
  filter.ReplaceList(TFilterListKind::Body, TermEntries());
  std::vector<std::string> patterns = PatternEntries();
  filter.ReplaceList(TFilterListKind::Regexp, patterns);

  // Quillpost: the full judgement of every message.
  int decided[6] = {};
  auto t0 = Clock::now();
  for (const auto& m : messages)
    ++decided[static_cast<int>(JudgeMessage(filter, m, "ich@x.de", true).decision)];
  auto t1 = Clock::now();
  const double ours = Seconds(t0, t1);

  // The term lists alone through the filter.
  TFilter terms_only("/nonexistent-bench-dir/");
  for (TFilterListKind k : term_lists) terms_only.ReplaceList(k, filter.List(k).Items());
  size_t term_hits = 0;
  t0 = Clock::now();
  for (const auto& m : messages) {
    term_hits += terms_only.Filter_Positiv(m.sender, m.subject, m.to_text);
    term_hits += terms_only.Filter_Negativ(m.subject, m.sender, m.header_lines);
  }
  t1 = Clock::now();
  const double ours_terms = Seconds(t0, t1);

  // Floor: the same terms, cut beforehand, through a plain find loop.
  std::vector<std::vector<std::vector<std::string>>> cut;
  for (TFilterListKind k : term_lists) {
    cut.emplace_back();
    for (const auto& e : filter.List(k).Items()) cut.back().push_back(SplitTerms(e, false));
  }
  // Index into cut[] follows term_lists[].
  auto floor_match = [&](size_t l, const std::string& target) {
    std::string lowered = AsciiLower(target);
    for (const auto& terms : cut[l]) {
      bool all = !terms.empty();
      for (const auto& term : terms)
        if (term.empty() || lowered.find(term) == std::string::npos) {
          all = false;
          break;
        }
      if (all) return true;
    }
    return false;
  };
  size_t floor_hits = 0;
  t0 = Clock::now();
  for (const auto& m : messages) {
    floor_hits += floor_match(2, m.sender) || floor_match(3, m.to_text) || floor_match(5, m.subject);
    floor_hits += floor_match(4, m.sender) || floor_match(1, m.subject) || floor_match(0, m.header_lines);
  }
  t1 = Clock::now();
  const double floor = Seconds(t0, t1);

  // Patterns compiled once per entry against compiled for every message.
  size_t once_hits = 0, anew_hits = 0;
  t0 = Clock::now();
  for (const auto& m : messages) once_hits += filter.Filter_Regexp(m.raw_header_lines);
  t1 = Clock::now();
  const double once = Seconds(t0, t1);
  Tsgrep fresh;
  t0 = Clock::now();
  for (const auto& m : messages)
    for (const auto& p : patterns)
      if (fresh.Execute(p, m.raw_header_lines)) {
        ++anew_hits;
        break;
      }
  t1 = Clock::now();
  const double anew = Seconds(t0, t1);

  std::printf("filter_bench: %d headers (%zu bytes each on average), 7 lists x %d entries, %d patterns\n",
              kMessages, [&] { size_t n = 0; for (auto& m : messages) n += m.raw_header_lines.size(); return n / messages.size(); }(),
              kEntries, kPatterns);
  std::printf("decisions: positive %d, pattern %d, blocked %d, heuristic %d, body %d, accepted %d\n",
              decided[0], decided[1], decided[2], decided[3], decided[4], decided[5]);
  std::printf("%-44s %10.0f msg/s\n", "quillpost full judgement (all lists)", kMessages / ours);
  std::printf("%-44s %10.0f msg/s\n", "quillpost six term lists", kMessages / ours_terms);
  std::printf("%-44s %10.0f msg/s\n", "floor: std::string::find loop, same terms", kMessages / floor);
  std::printf("ratio term lists / floor: %.2f (1.00 = as fast as the floor)\n", ours_terms / floor);
  std::printf("ratio full judgement / floor: %.2f\n", ours / floor);
  std::printf("%-44s %10.0f msg/s\n", "pattern list, each entry compiled once", kMessages / once);
  std::printf("%-44s %10.0f msg/s\n", "pattern list, compiled for every message", kMessages / anew);
  std::printf("compile-once speed-up: %.2fx\n", anew / once);
  // The worst case the step budget has to stop: nested runs over 100 kB.
  const std::string big(100 * 1024, 'a');
  std::printf("hostile patterns over a 100 kB header (step budget %llu):\n",
              static_cast<unsigned long long>(Tsgrep::kDefaultStepBudget));
  for (const char* hostile : {"***z", "%A%X*%N z", "(((a|*)*)*)z", "*a*a*a*a*z"}) {
    Tsgrep g;
    t0 = Clock::now();
    bool hit = g.Execute(hostile, big);
    t1 = Clock::now();
    std::printf("  %-20s %8.1f ms  match=%d exhausted=%d\n", hostile, 1000 * Seconds(t0, t1), hit,
                g.Exhausted());
  }

  if (term_hits != floor_hits || once_hits != anew_hits) {
    std::printf("MISMATCH: terms %zu vs %zu, patterns %zu vs %zu\n", term_hits, floor_hits, once_hits,
                anew_hits);
    return 1;
  }
  return 0;
}
