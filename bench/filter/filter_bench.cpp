// Judges generated headers against full filter lists in the fetch run's
// order, with planted hits: every list, the pattern list and the heuristic
// decide a known share of the messages, and every decision (and the entry
// that made it) is compared with the plan, so a filter that says no, or says
// yes to the wrong entry, fails the run.
//
// The term lists are timed beside two references over the same texts:
//  - the floor: all terms of a list searched at once by grep -F -i (one
//    process per list, texts one per line, start-up included);
//  - the one-entry-at-a-time loop (lower-case the target, std::string::find
//    per term), which is how the lists were searched before.
// Also shows what compiling each pattern entry once saves over compiling it
// for every message, and the step budget stopping hostile patterns.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "benchharness.h"
#include "exchange/filter.h"
#include "exchange/sgrep.h"

using namespace quill;
using namespace quill::bench;

namespace {

constexpr int kMessages = 10000;
constexpr int kEntries = 1000;
constexpr int kPatterns = 100;

std::mt19937 rng(20261212);

// Message words use the letters a-p only; every list word starts with "qz",
// so a list entry can occur in a message only where it was planted.
std::string Word(int min_len = 4, int max_len = 9) {
  std::uniform_int_distribution<int> len(min_len, max_len), ch(0, 15);
  std::string w;
  for (int n = len(rng); n > 0; --n) w.push_back(static_cast<char>('a' + ch(rng)));
  return w;
}

std::string ListWord() {
  std::uniform_int_distribution<int> len(5, 8), ch(0, 25);
  std::string w = "qz";
  for (int n = len(rng); n > 0; --n) w.push_back(static_cast<char>('a' + ch(rng)));
  return w;
}

std::string Words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += Word();
  }
  return s;
}

// Upper-cases the first letter of every ASCII word, so a hit has to be
// found without regard to case.
std::string Capitalized(std::string s) {
  for (size_t i = 0; i < s.size(); ++i)
    if ((i == 0 || s[i - 1] == ' ') && s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 32);
  return s;
}

// What a message was built to trigger.
enum Plan {
  kPosSender, kPosRecipient, kPosSubject, kPattern, kBlockSender, kBlockSubject, kBlockHeader,
  kBlockBoth, kHalfOfBoth, kHeuristic, kBody, kPlans
};

struct Planned {
  TFilterTexts texts;
  TFilterDecision decision = TFilterDecision::Accepted;
  std::string entry;  // the entry that has to be reported
  int step = 0;       // heuristic step
};

struct Lists {
  std::vector<std::string> terms[kFilterListCount];  // by TFilterListKind, Regexp unused
  std::vector<std::string> patterns;
  std::vector<std::string> pattern_words;  // word of pattern i (shape "Subject:*%s" for i % 10 == 0)
};

std::vector<std::string> TermEntries() {
  std::vector<std::string> v;
  for (int i = 0; i < kEntries; ++i) v.push_back(i % 4 == 0 ? ListWord() + "& " + ListWord() : ListWord());
  return v;
}

Lists MakeLists() {
  Lists l;
  for (TFilterListKind k : {TFilterListKind::Allgemein, TFilterListKind::Betreff, TFilterListKind::PosAbsender,
                            TFilterListKind::PosEmpfaenger, TFilterListKind::Absender, TFilterListKind::PosBetreff})
    l.terms[static_cast<int>(k)] = TermEntries();
  // The body list holds literal texts, compared with case.
  std::vector<std::string> body;
  for (int i = 0; i < kEntries; ++i) body.push_back(Capitalized(ListWord()) + " " + ListWord());
  l.terms[static_cast<int>(TFilterListKind::Body)] = body;
  const char* shapes[] = {"Subject:*%s", "@0From:*%s", "X-%%A:*%s", "%s%%N@", "[-a-z0-9]%s",
                          "From:*\"%s\"*@", "{2:4}(%s)x", "%s|%sq", "Received:*%s*ESMTP", "Message-ID:*%s"};
  for (int i = 0; i < kPatterns; ++i) {
    char buf[256];
    const std::string w = ListWord();
    std::snprintf(buf, sizeof buf, shapes[i % 10], w.c_str(), w.c_str());
    l.patterns.push_back(buf);
    l.pattern_words.push_back(w);
  }
  return l;
}

// The entry of a sorted list that a text was planted from (the lists are
// kept sorted, so the entry is looked up after ReplaceList).
std::string Pick(const std::vector<std::string>& entries, int i, bool conjunction) {
  for (size_t k = static_cast<size_t>(i) % entries.size();; k = (k + 1) % entries.size())
    if ((entries[k].find('&') != std::string::npos) == conjunction) return entries[k];
}

std::vector<std::string> TermsOf(const std::string& entry) { return SplitTerms(entry, false); }

Planned MakeMessage(int i, const TFilter& filter, const Lists& lists) {
  Planned p;
  TFilterTexts& t = p.texts;
  std::string name = Capitalized(Word(3, 7) + " " + Word(4, 10));
  t.sender_address = Word() + "@" + Word() + ".de";
  std::string subject = Words(3 + i % 5);
  std::string info = Words(8);
  std::string to_name = "Ich";
  t.body = Words(60);
  auto list = [&](TFilterListKind k) { return filter.List(k).Items(); };
  auto plant = [&](TFilterListKind k, TFilterDecision d, bool conjunction, std::string& into) {
    p.entry = Pick(list(k), i, conjunction);
    p.decision = d;
    for (const std::string& term : TermsOf(p.entry)) {
      into += ' ';
      into += Capitalized(term);
    }
  };
  const Plan plan = static_cast<Plan>(i % 20 < kPlans ? i % 20 : kPlans);
  switch (plan) {
    case kPosSender: plant(TFilterListKind::PosAbsender, TFilterDecision::Positive, false, name); break;
    case kPosRecipient: plant(TFilterListKind::PosEmpfaenger, TFilterDecision::Positive, true, to_name); break;
    case kPosSubject: plant(TFilterListKind::PosBetreff, TFilterDecision::Positive, false, subject); break;
    case kPattern: {
      const int k = (i / 20 % 10) * 10;  // a "Subject:*word" pattern
      subject += " " + lists.pattern_words[static_cast<size_t>(k)];
      p.entry = lists.patterns[static_cast<size_t>(k)];
      p.decision = TFilterDecision::Pattern;
      break;
    }
    case kBlockSender: plant(TFilterListKind::Absender, TFilterDecision::Blocked, false, name); break;
    case kBlockSubject: plant(TFilterListKind::Betreff, TFilterDecision::Blocked, true, subject); break;
    case kBlockHeader: plant(TFilterListKind::Allgemein, TFilterDecision::Blocked, false, info); break;
    case kBlockBoth: plant(TFilterListKind::Absender, TFilterDecision::Blocked, true, name); break;
    case kHalfOfBoth: {
      // One term of a conjunction alone decides nothing.
      const std::string e = Pick(list(TFilterListKind::Absender), i, true);
      name += " " + TermsOf(e)[0];
      break;
    }
    case kHeuristic:
      subject = "ANGEBOT HEUTE " + subject;
      p.decision = TFilterDecision::Heuristic;
      p.step = 3;
      break;
    case kBody:
      p.entry = Pick(list(TFilterListKind::Body), i, false);
      t.body += " " + p.entry + " " + Words(3);
      p.decision = TFilterDecision::Body;
      break;
    case kPlans: break;
  }
  subject[0] = static_cast<char>(subject[0] >= 'a' && subject[0] <= 'z' ? subject[0] - 32 : subject[0]);
  t.subject = subject;
  t.sender = "\"" + name + "\"<" + t.sender_address + ">";
  t.recipients = "\"" + to_name + "\"<ich@x.de>";
  t.to_text = to_name + " ich@x.de";
  std::string h;
  for (int r = 0; r < 4; ++r)
    h += "Received: from " + Word() + ".example ([10.0.0." + std::to_string(r) + "]) by mx." + Word() +
         ".de with ESMTP id " + Word(10, 12) + "; Sat, 12 Dec 2026 10:0" + std::to_string(r) + ":00 +0100\r\n";
  h += "From: " + t.sender + "\r\nTo: " + t.recipients + "\r\nSubject: " + t.subject +
       "\r\nDate: Sat, 12 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + Word(12, 16) + "@" + Word() +
       ".de>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
       "X-Mailer: " + Word() + " 1.0\r\nX-Info: " + info;
  t.raw_header_lines = t.header_lines = h;
  return p;
}

// One entry at a time, as the lists were searched before the automaton.
struct OneByOne {
  std::vector<std::vector<std::string>> cut;
  explicit OneByOne(const std::vector<std::string>& entries) {
    for (const auto& e : entries) cut.push_back(SplitTerms(e, false));
  }
  bool Match(const std::string& target) const {
    const std::string lowered = AsciiLower(target);
    for (const auto& terms : cut)
      if (TermsMatch(terms, lowered)) return true;
    return false;
  }
};

}  // namespace

int main() {
  Verdict verdict;
  TempDir dir("quill-bench-filter");
  if (!verdict.Check(!dir.Path().empty(), "no temporary directory")) return verdict.Status();
  const Lists lists = MakeLists();
  TFilter filter(dir.Path());
  const TFilterListKind term_lists[] = {TFilterListKind::PosAbsender, TFilterListKind::PosEmpfaenger,
                                        TFilterListKind::PosBetreff,  TFilterListKind::Absender,
                                        TFilterListKind::Betreff,     TFilterListKind::Allgemein};
  for (TFilterListKind k : term_lists) filter.ReplaceList(k, lists.terms[static_cast<int>(k)]);
  filter.ReplaceList(TFilterListKind::Body, lists.terms[static_cast<int>(TFilterListKind::Body)]);
  filter.ReplaceList(TFilterListKind::Regexp, lists.patterns);

  std::vector<Planned> planned;
  for (int i = 0; i < kMessages; ++i) planned.push_back(MakeMessage(i, filter, lists));

  // Every decision against the plan (untimed).
  int decided[6] = {}, planned_count[6] = {}, wrong = 0;
  for (const Planned& p : planned) {
    const TFilterVerdict v = JudgeMessage(filter, p.texts, "ich@x.de", true);
    ++decided[static_cast<int>(v.decision)];
    ++planned_count[static_cast<int>(p.decision)];
    const bool ok = v.decision == p.decision && (p.decision == TFilterDecision::Heuristic
                                                     ? v.hit.step == p.step
                                                     : p.decision == TFilterDecision::Accepted || v.hit.entry == p.entry);
    if (!ok && ++wrong <= 5)
      std::printf("  planned %s (%s), decided %s (%s): %s\n", FilterDecisionName(p.decision), p.entry.c_str(),
                  FilterDecisionName(v.decision), v.hit.entry.c_str(), p.texts.subject.c_str());
  }
  std::printf("filter_bench: %d headers, 7 lists x %d entries, %d patterns\n", kMessages, kEntries, kPatterns);
  std::printf("decisions (planned): positive %d (%d), pattern %d (%d), blocked %d (%d), heuristic %d (%d), "
              "body %d (%d), accepted %d (%d)\n",
              decided[0], planned_count[0], decided[1], planned_count[1], decided[2], planned_count[2], decided[3],
              planned_count[3], decided[4], planned_count[4], decided[5], planned_count[5]);
  verdict.Check(wrong == 0, std::to_string(wrong) + " decisions differ from the plan");

  // The six term lists: the product, one entry at a time, and grep -F.
  struct Target {
    TFilterListKind kind;
    const std::string TFilterTexts::*text;
  };
  const Target targets[] = {{TFilterListKind::PosAbsender, &TFilterTexts::sender},
                            {TFilterListKind::PosEmpfaenger, &TFilterTexts::to_text},
                            {TFilterListKind::PosBetreff, &TFilterTexts::subject},
                            {TFilterListKind::Absender, &TFilterTexts::sender},
                            {TFilterListKind::Betreff, &TFilterTexts::subject},
                            {TFilterListKind::Allgemein, &TFilterTexts::header_lines}};
  TFilter terms_only(dir.Path() + "terms-");
  for (TFilterListKind k : term_lists) terms_only.ReplaceList(k, filter.List(k).Items());
  std::vector<OneByOne> one_by_one;
  for (const Target& t : targets) one_by_one.emplace_back(filter.List(t.kind).Items());
  // grep's input: per list the distinct terms and the texts one per line
  // (line breaks inside a text become blanks).
  std::vector<std::string> grep_commands;
  std::vector<size_t> grep_expected;  // messages with at least one term of the list
  for (size_t l = 0; l < std::size(targets); ++l) {
    const std::string terms_file = dir.Path() + "terms" + std::to_string(l);
    const std::string texts_file = dir.Path() + "texts" + std::to_string(l);
    std::ofstream terms(terms_file, std::ios::binary), texts(texts_file, std::ios::binary);
    std::vector<std::vector<std::string>> cut;
    for (const auto& e : filter.List(targets[l].kind).Items()) {
      cut.push_back(SplitTerms(e, false));
      for (const auto& term : cut.back())
        if (!term.empty()) terms << term << "\n";
    }
    size_t any = 0;
    for (const Planned& p : planned) {
      std::string line = p.texts.*(targets[l].text);
      for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
      texts << line << "\n";
      const std::string lowered = AsciiLower(line);
      bool hit = false;
      for (const auto& terms_of_entry : cut)
        for (const auto& term : terms_of_entry)
          hit = hit || (!term.empty() && lowered.find(term) != std::string::npos);
      any += hit;
    }
    grep_expected.push_back(any);
    grep_commands.push_back("LC_ALL=C grep -F -i -c -f '" + terms_file + "' '" + texts_file + "'");
  }
  size_t product_hits = 0, loop_hits = 0;
  std::vector<size_t> grep_counts(std::size(targets));
  auto product = [&] {
    return Seconds([&] {
      product_hits = 0;
      for (const Planned& p : planned) {
        product_hits += terms_only.Filter_Positiv(p.texts.sender, p.texts.subject, p.texts.to_text);
        product_hits += terms_only.Filter_Negativ(p.texts.subject, p.texts.sender, p.texts.header_lines);
      }
    });
  };
  auto loop = [&] {
    return Seconds([&] {
      loop_hits = 0;
      for (const Planned& p : planned) {
        loop_hits += one_by_one[0].Match(p.texts.sender) || one_by_one[1].Match(p.texts.to_text) ||
                     one_by_one[2].Match(p.texts.subject);
        loop_hits += one_by_one[3].Match(p.texts.sender) || one_by_one[4].Match(p.texts.subject) ||
                     one_by_one[5].Match(p.texts.header_lines);
      }
    });
  };
  auto grep = [&] {
    return Seconds([&] {
      for (size_t l = 0; l < grep_commands.size(); ++l) {
        int status = 0;
        grep_counts[l] = static_cast<size_t>(std::atoll(Capture(grep_commands[l], &status).c_str()));
      }
    });
  };
  const Rounds vs_grep = Alternate(10, product, grep);
  std::vector<size_t> counted = grep_counts;
  const Rounds vs_loop = Alternate(10, product, loop);
  std::printf("six term lists over %d messages (min / median / max):\n", kMessages);
  PrintTimes("quillpost (one automaton/list)", vs_grep.ours);
  PrintTimes("floor: grep -F -i, 6 processes", vs_grep.peer);
  PrintTimes("one entry at a time (find)", vs_loop.peer);
  PrintRatio("ratio quillpost / grep floor", vs_grep);
  PrintRatio("ratio quillpost / one entry at a time", vs_loop);
  verdict.Check(product_hits == loop_hits, "term lists: quillpost " + std::to_string(product_hits) +
                                               " hits, one entry at a time " + std::to_string(loop_hits));
  for (size_t l = 0; l < counted.size(); ++l)
    verdict.Check(counted[l] == grep_expected[l], "grep counted " + std::to_string(counted[l]) + " lines of list " +
                                                      std::to_string(l) + ", expected " +
                                                      std::to_string(grep_expected[l]));

  // The full judgement.
  std::vector<double> full;
  for (int r = 0; r < 5; ++r)
    full.push_back(Seconds([&] {
      for (const Planned& p : planned) JudgeMessage(filter, p.texts, "ich@x.de", true);
    }));
  std::printf("full judgement (all lists, patterns, heuristic, body): %.0f messages/s (median)\n",
              kMessages / SpreadOf(full).median);

  // Patterns compiled once per entry against compiled for every message.
  size_t once_hits = 0, anew_hits = 0;
  Tsgrep fresh;
  const Rounds patterns = Alternate(
      4,
      [&] {
        return Seconds([&] {
          once_hits = 0;
          for (const Planned& p : planned) once_hits += filter.Filter_Regexp(p.texts.raw_header_lines);
        });
      },
      [&] {
        return Seconds([&] {
          anew_hits = 0;
          for (const Planned& p : planned)
            for (const auto& pattern : lists.patterns)
              if (fresh.Execute(pattern, p.texts.raw_header_lines)) {
                ++anew_hits;
                break;
              }
        });
      });
  std::printf("pattern list, each entry compiled once: %.0f msg/s; compiled for every message: %.0f msg/s\n",
              kMessages / SpreadOf(patterns.ours).median, kMessages / SpreadOf(patterns.peer).median);
  PrintRatio("time ratio compiled once / compiled per message", patterns);
  const size_t planted_patterns = static_cast<size_t>(planned_count[static_cast<int>(TFilterDecision::Pattern)]);
  verdict.Check(once_hits == planted_patterns && anew_hits == planted_patterns,
                "patterns: " + std::to_string(once_hits) + " hits compiled once, " + std::to_string(anew_hits) +
                    " compiled anew, " + std::to_string(planted_patterns) + " planted");

  // The worst case the step budget has to stop: nested runs over 100 kB.
  const std::string big(100 * 1024, 'a');
  std::printf("hostile patterns over a 100 kB header (step budget %llu):\n",
              static_cast<unsigned long long>(Tsgrep::kDefaultStepBudget));
  for (const char* hostile : {"***z", "%A%X*%N z", "(((a|*)*)*)z", "*a*a*a*a*z"}) {
    Tsgrep g;
    bool hit = false;
    const double s = Seconds([&] { hit = g.Execute(hostile, big); });
    std::printf("  %-20s %8.1f ms  match=%d exhausted=%d\n", hostile, 1000 * s, hit, g.Exhausted());
    verdict.Check(!hit, std::string("hostile pattern matched: ") + hostile);
  }
  return verdict.Status();
}
