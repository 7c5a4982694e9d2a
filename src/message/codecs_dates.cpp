// Mail dates and the TDateTime calendar.
#include "message/codecs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quill {

namespace {

// Decimal integer of the whole text; 0 when it is not one.
int IntOrZero(std::string_view text) {
  // Trims blanks first, then allows one leading sign; a lone sign, any non-digit or a magnitude
  // above 1000000000 gives 0, which also keeps the value inside int range before the cast.
  // Example: " -12 " gives -12, "12a" gives 0.
  const std::string trimmed = TrimBlanks(text);
  std::string_view s(trimmed);
  if (s.empty()) return 0;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return 0;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    if (v > 1000000000) return 0;
  }
  return static_cast<int>(neg ? -v : v);
}

// ---- calendar ----
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Days from 1970-01-01 of a Gregorian date, counting years from March so that a leap day falls
  // at the end of the year. Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe
  // 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Inverse of DaysFromCivil: days since 1970-01-01 back to year, month and day.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
// Days from the TDateTime origin 1899-12-30 to 1970-01-01, used to move between the two day
// counts.
const int64_t kUnixEpochDays = 25569;  // 1970-01-01 as TDateTime

bool ValidDate(int y, int m, int d) {
  // Years 1..9999 only; February has 29 days in years divisible by 4 but not by 100, or divisible
  // by 400.
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  int md = mdays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) md = 29;
  return d <= md;
}

// Offset of local time from UTC in seconds at a UTC instant.
long OffsetAtUtc(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  // tm_gmtoff is seconds east of UTC; a failed conversion gives offset 0.
  if (!localtime_r(&tt, &tm)) return 0;
  return tm.tm_gmtoff;
}

// Every name is followed by a comma, so a name's offset divided by 4 is its index.
const char kMonths[] = "Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec,";
const char kDays[] = "Sun,Mon,Tue,Wed,Thu,Fri,Sat,";

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                 kUnixEpochDays;
  return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

bool DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second) {
  // Zero means "no date" and gives false, as do non-finite values and values outside the accepted
  // range.
  if (dt == 0 || !std::isfinite(dt) || dt < -693593 || dt > 2958466) return false;
  long long ms = std::llround(dt * 86400000.0);
  // Floor division, so negative values still get a time of day from 0 upward. Example: -0.25 gives
  // ms -21600000, days -1, rest 64800000, which is 18:00.
  long long days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  long long rest = ms - days * 86400000;
  CivilFromDays(days - kUnixEpochDays, year, month, day);
  long long secs = rest / 1000;
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
  return true;
}

TDateTime NowDateTime() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
}

TDateTime ParseDateText(const std::string& text) {
  int d, m, y, h, mi, sec = 0;
  // Needs at least day, month, year, hour and minute; seconds are optional and stay 0.
  if (std::sscanf(text.c_str(), "%2d.%2d.%4d %2d:%2d:%2d", &d, &m, &y, &h, &mi, &sec) < 5) return 0;
  return EncodeDateTime(y, m, d, h, mi, sec);
}

std::string FormatDateText(TDateTime local) {
  int y, m, d, h, n, s;
  if (!DecodeDateTime(local, y, m, d, h, n, s)) return {};
  char buf[32];
  // Seconds are not written.
  snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", d, m, y, h, n);
  return buf;
}

double LocalUtcOffset() {
  return static_cast<double>(OffsetAtUtc(static_cast<int64_t>(time(nullptr)))) / 86400.0;
}

double LocalUtcOffsetAt(TDateTime local) {
  int y, m, d, h, n, s;
  if (!DecodeDateTime(local, y, m, d, h, n, s)) return LocalUtcOffset();
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = n;
  tm.tm_sec = s;
  // -1 lets mktime decide whether daylight saving applies; mktime also fills tm_gmtoff for that
  // local time.
  tm.tm_isdst = -1;
  // Falls back to the current offset only when mktime returns -1 and has also changed tm_year.
  if (mktime(&tm) == static_cast<time_t>(-1) && tm.tm_year != y - 1900) return LocalUtcOffset();
  return static_cast<double>(tm.tm_gmtoff) / 86400.0;
}

TDateTime ParseMailDate(std::string_view input) {
  std::string text = TrimBlanks(input);
  if (text.empty()) return 0;
  std::string f[9];
  // A text starting with a digit has no weekday, so the day goes straight to field 1; otherwise
  // field 0 collects the weekday and is ignored. Each blank, "/" or ":" advances one field, so a
  // double blank shifts the fields. A blank that reaches field 6 jumps to 7, so "01:39 +0100"
  // without seconds still puts the zone into field 7. Example: "Tue, 08 Dec 2026 01:39:05 +0100"
  // gives fields "08", "Dec", "2026", "01", "39", "05", "+0100".
  int field = (text[0] >= '0' && text[0] <= '9') ? 1 : 0;
  for (char c : text) {
    if (c == ' ' || c == '/' || c == ':') {
      if (field < 9) ++field;
      if (c == ' ' && field == 6) field = 7;
      continue;
    }
    if (field >= 1 && field <= 7) f[field] += c;
  }
  int day = IntOrZero(f[1]);
  int month = 0;
  if (!f[2].empty()) {
    if (f[2][0] >= '0' && f[2][0] <= '9') {
      month = IntOrZero(f[2]);
    } else {
      // Case-sensitive search. Example: "Dec" sits at offset 44, so p is 45 and the month is 44 /
      // 4 + 1 = 12.
      const char* hit = std::strstr(kMonths, f[2].c_str());
      int p = hit ? static_cast<int>(hit - kMonths) + 1 : 0;
      month = (p - 1) / 4 + 1;  // truncating division: an unknown name gives 1
    }
  }
  int year = IntOrZero(f[3]);
  int hour = IntOrZero(f[4]), minute = IntOrZero(f[5]), second = IntOrZero(f[6]);
  // Two-digit years 50..99 become 1950..1999 and 0..49 become 2000..2049.
  if (year >= 0 && year < 100) year += year >= 50 ? 1900 : 2000;
  if (year == 0 || month == 0 || day == 0) return 0;
  if (!ValidDate(year, month, day)) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
  int sign = 1, zh = 0, zm = 0;
  std::string zone = TrimBlanks(f[7]);
  // Only a five-character numeric zone such as "+0100" is read (sign, hours 01, minutes 00); named
  // zones leave the offset at 0.
  if (zone.size() == 5 && zone != "GMT") {
    sign = zone[0] == '-' ? -1 : 1;
    zh = IntOrZero(zone.substr(1, 2));
    zm = IntOrZero(zone.substr(3, 2));
  }
  // The instant in UTC, then converted with the offset in force at that
  // instant (not today's), so summer and winter dates both read right.
  int64_t utc_secs = (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) *
                         86400 +
                     hour * 3600 + minute * 60 + second - sign * (zh * 3600 + zm * 60);
  long off = OffsetAtUtc(utc_secs);
  int64_t local = utc_secs + off;
  return static_cast<double>(kUnixEpochDays) + static_cast<double>(local) / 86400.0;
}

std::string FormatMailDate(TDateTime local) {
  int y, m, d, h, n, s;
  if (!DecodeDateTime(local, y, m, d, h, n, s)) {
    // An undecodable value is written as the TDateTime origin, 1899-12-30 00:00.
    y = 1899; m = 12; d = 30; h = n = s = 0;
  }
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  int wd = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday; 0 = Sunday
  // The offset in minutes. Example: 60 gives "+0100"; 0 gives "GMT".
  long off = std::lround(LocalUtcOffsetAt(local) * 1440.0);
  char zone[8];
  if (off == 0)
    snprintf(zone, sizeof zone, "GMT");
  else
    snprintf(zone, sizeof zone, "%c%02ld%02ld", off < 0 ? '-' : '+', std::labs(off) / 60 % 100,
             std::labs(off) % 60);
  char buf[64];
  snprintf(buf, sizeof buf, "%.3s, %02d %.3s %04d %02d:%02d:%02d %s", kDays + wd * 4, d,
           kMonths + (m - 1) * 4, y, h, n, s, zone);
  return buf;
}

}  // namespace quill
