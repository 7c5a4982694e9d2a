#pragma once
// The benchmarks' common frame.
//
// A figure beside a peer is only worth printing when neither side profits
// from running first (warm caches, a heap another side already grew) and
// when both sides did the work right. So every comparison here runs in
// rounds that alternate the order, prints min / median / max of the
// per-round ratio (and the median for each order), and every check that
// fails makes the benchmark exit with status 1.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quill::bench {

inline double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the calling thread (user and system, page faults
// included), which waiting for a processor the other programs of a loaded
// machine hold does not count.
inline double CpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double Seconds(const std::function<void()>& fn) {
  const double t = NowSeconds();
  fn();
  return NowSeconds() - t;
}

// Page faults this process has taken so far that needed no disk read (each
// is a first touch of fresh memory, or a page the kernel still had).
inline long MinorFaults() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return s;
}

// Per-round times of two sides; round r ran `ours` first when r is even.
struct Rounds {
  std::vector<double> ours, peer;

  std::vector<double> Ratios() const {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size() && i < peer.size(); ++i) r.push_back(ours[i] / peer[i]);
    return r;
  }
  // Ratios of the rounds in which the given side ran first.
  std::vector<double> RatiosWhen(bool oursFirst) const {
    std::vector<double> r, all = Ratios();
    for (size_t i = 0; i < all.size(); ++i)
      if ((i % 2 == 0) == oursFirst) r.push_back(all[i]);
    return r;
  }
  void Add(const Rounds& other) {
    ours.insert(ours.end(), other.ours.begin(), other.ours.end());
    peer.insert(peer.end(), other.peer.begin(), other.peer.end());
  }
};

// Runs both sides `rounds` times, alternating which one goes first. Each
// call returns the seconds its side took (so setup can stay outside).
inline Rounds Alternate(int rounds, const std::function<double()>& ours,
                        const std::function<double()>& peer) {
  Rounds r;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      r.ours.push_back(ours());
      r.peer.push_back(peer());
    } else {
      r.peer.push_back(peer());
      r.ours.push_back(ours());
    }
  }
  return r;
}

// "label: ratio min / median / max (ours first median, peer first median)".
inline void PrintRatio(const char* label, const Rounds& r, const char* target = nullptr) {
  const Spread all = SpreadOf(r.Ratios());
  const Spread a = SpreadOf(r.RatiosWhen(true)), b = SpreadOf(r.RatiosWhen(false));
  std::printf("  %s %.2f / %.2f / %.2f (min / median / max of %zu rounds; median %.2f with ours first, "
              "%.2f with the peer first)%s%s\n",
              label, all.min, all.median, all.max, r.Ratios().size(), a.median, b.median,
              target ? " " : "", target ? target : "");
}

inline void PrintTimes(const char* side, const std::vector<double>& seconds) {
  const Spread s = SpreadOf(seconds);
  std::printf("  %-28s %9.3f / %9.3f / %9.3f ms\n", side, s.min * 1e3, s.median * 1e3, s.max * 1e3);
}

// Collects failed checks; the benchmark returns Status() from main.
class Verdict {
 public:
  bool Check(bool ok, const std::string& what) {
    if (!ok) {
      std::printf("WRONG: %s\n", what.c_str());
      std::fflush(stdout);
      ++failures_;
    }
    return ok;
  }
  int Failures() const { return failures_; }
  int Status() const {
    if (failures_) std::printf("%d check(s) failed: the figures above do not count\n", failures_);
    return failures_ ? 1 : 0;
  }

 private:
  int failures_ = 0;
};

// A fresh directory under the temporary directory, removed with everything
// in it when the object ends (also on the early returns of a failed check).
class TempDir {
 public:
  explicit TempDir(const std::string& stem) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (char* made = ::mkdtemp(tmpl.data())) path_ = std::string(made) + "/";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // With a trailing "/"; empty when the directory could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs a program and returns what it wrote to standard output; `status`
// receives its exit status (-1 when it could not run or was killed).
inline std::string Capture(const std::string& command, int* status = nullptr) {
  std::string out;
  int rc = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int w = ::pclose(p);
    rc = w != -1 && WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  }
  if (status) *status = rc;
  return out;
}

// The number after "key=" in a child's output, or -1.
inline double NumberAfter(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 1);
}

}  // namespace quill::bench
