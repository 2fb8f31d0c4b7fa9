/*
 * Turns a Retry-After value into a wait in seconds. RequestedWait lets only 429 and 503 replies
 * through and caps the result; ParseRetryAfter trims the value and reads it as a number, else as a
 * date from which now is subtracted. HttpDate tries three layouts in turn. Each reads its pieces
 * through a Scanner that remembers a fault, so a layout runs to its end without checks and Valid
 * judges the result once.
 */
#include "platform/http/retry_after.h"

#include <array>
#include <limits>

namespace dynamicdns::http {
namespace {

using std::chrono::seconds;

constexpr std::string_view kBlanks = " \t";
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::int64_t kSecondsPerDay = 86400;

std::string_view Trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  // A character that is not blank is known to exist here, so the search from the end finds one
  // too. The result is a view into the caller's text.
  return text.substr(begin, text.find_last_not_of(kBlanks) + 1 - begin);
}

// Reads a date's pieces from the left; any fault sticks.
struct Scanner {
  std::string_view rest;
  bool ok = true;

  void Literal(std::string_view expected) {
    if (ok && rest.starts_with(expected)) {
      rest.remove_prefix(expected.size());
    } else {
      ok = false;
    }
  }

  // Exactly `digits` ASCII digits; a leading space stands for a zero where `space_padded`.
  int Number(std::size_t digits, bool space_padded = false) {
    int value = 0;
    for (std::size_t i = 0; ok && i < digits; ++i) {
      // Past the end a zero byte stands in; it is no digit, so a short text is a fault and
      // remove_prefix never takes more than rest holds. With space_padded, " 6" reads as 6, while
      // "6 " fails because the last place must be a digit.
      const char c = i < rest.size() ? rest[i] : '\0';
      if (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
      } else if (!(c == ' ' && space_padded && i + 1 < digits && value == 0)) {
        ok = false;
      }
    }
    if (ok) rest.remove_prefix(digits);
    return value;
  }

  // The index of the name in names that comes next; -1 (and a fault) when none does.
  template <std::size_t N>
  int Name(const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; ok && i < N; ++i) {
      if (rest.starts_with(names[i])) {
        rest.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    ok = false;
    return -1;
  }
};

struct Date {
  std::int64_t year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool IsLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(std::int64_t year, int month) {
  constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDaysIn[month - 1];
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t DaysFromEpoch(std::int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last. 1970-01-01 becomes year 1969, day_of_year 306, and the sum below ends at 0.
  year -= month <= 2 ? 1 : 0;
  // Division truncates towards zero; taking off 399 first makes it round down, so year -1 (January
  // of year 0) falls in era -1 with year_of_era 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::int64_t YearOf(std::int64_t now) {
  std::int64_t days = now / kSecondsPerDay;
  // Dividing by 366 never overshoots while now is not negative, so the loop only has to climb. Day
  // 20000 starts at 2024 and stays, since 2025 begins on day 20089.
  std::int64_t year = 1970 + days / 366;
  while (DaysFromEpoch(year + 1, 1, 1) <= days) ++year;
  return year;
}

void TimeOfDay(Scanner& in, Date& date) {
  date.hour = in.Number(2);
  in.Literal(":");
  date.minute = in.Number(2);
  in.Literal(":");
  date.second = in.Number(2);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
Scanner FixDate(std::string_view text, Date& date) {
  Scanner in{text};
  in.Name(kDays);
  in.Literal(", ");
  date.day = in.Number(2);
  in.Literal(" ");
  // An unknown name gives -1 and so month 0, which Valid refuses. The weekday has to be a known
  // name but is not compared with the date.
  date.month = in.Name(kMonths) + 1;
  in.Literal(" ");
  date.year = in.Number(4);
  in.Literal(" ");
  TimeOfDay(in, date);
  in.Literal(" GMT");
  return in;
}

// "Sunday, 06-Nov-94 08:49:37 GMT": a two-digit year is the one with those digits that lies at
// most fifty years after now, else the most recent one before.
Scanner Rfc850Date(std::string_view text, std::int64_t now, Date& date) {
  Scanner in{text};
  in.Name(kLongDays);
  in.Literal(", ");
  date.day = in.Number(2);
  in.Literal("-");
  date.month = in.Name(kMonths) + 1;
  in.Literal("-");
  const int two_digits = in.Number(2);
  in.Literal(" ");
  TimeOfDay(in, date);
  in.Literal(" GMT");
  const std::int64_t this_year = YearOf(now);
  // Starts in the current century and moves by at most one. In 2024, "94" gives 2094, beyond 2074,
  // and so 1994; in 2060, "05" gives 2005, not after 2010, and so 2105.
  date.year = this_year - this_year % 100 + two_digits;
  if (date.year > this_year + 50) date.year -= 100;
  if (date.year <= this_year - 50) date.year += 100;
  return in;
}

// "Sun Nov  6 08:49:37 1994"
Scanner AsctimeDate(std::string_view text, Date& date) {
  Scanner in{text};
  in.Name(kDays);
  in.Literal(" ");
  date.month = in.Name(kMonths) + 1;
  in.Literal(" ");
  date.day = in.Number(2, /*space_padded=*/true);
  in.Literal(" ");
  TimeOfDay(in, date);
  in.Literal(" ");
  date.year = in.Number(4);
  return in;
}

bool Valid(const Scanner& in, const Date& date) {
  // The order matters: DaysIn uses the month as an array index, so its range is checked first.
  return in.ok && in.rest.empty() && date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= DaysIn(date.year, date.month) && date.hour <= 23 && date.minute <= 59 &&
         date.second <= 60;  // 60: a leap second
}

std::optional<std::int64_t> HttpDate(std::string_view text, std::int64_t now) {
  Date date;
  if (!Valid(FixDate(text, date), date)) {
    date = {};
    if (!Valid(Rfc850Date(text, now, date), date)) {
      date = {};
      if (!Valid(AsctimeDate(text, date), date)) return std::nullopt;
    }
  }
  // 6 November 1994 is day 9075, and 08:49:37 adds 31777 seconds, which makes 784111777. A leap
  // second counts as the first second of the next minute.
  return DaysFromEpoch(date.year, date.month, date.day) * kSecondsPerDay + date.hour * 3600 +
         date.minute * 60 + date.second;
}

std::optional<seconds> DelaySeconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  seconds::rep value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, c - '0', &value)) {
      // Once at the maximum, each further digit overflows again and the value stays there; a later
      // character that is no digit still rejects the text.
      value = std::numeric_limits<seconds::rep>::max();
    }
  }
  return seconds(value);
}

}  // namespace

std::optional<seconds> ParseRetryAfter(std::string_view value, std::int64_t now) {
  const std::string_view text = Trimmed(value);
  std::optional<seconds> wait = DelaySeconds(text);
  if (!wait) {
    const std::optional<std::int64_t> at = HttpDate(text, now);
    if (at) wait = seconds(*at - now);
  }
  // A delay of 0 and a date that is now or past both end here, so a caller that gets a wait can
  // count on it being positive.
  if (!wait || *wait <= seconds::zero()) return std::nullopt;
  return wait;
}

std::optional<seconds> RequestedWait(long status, std::string_view retry_after, std::int64_t now) {
  if (status != 429 && status != 503) return std::nullopt;
  const std::optional<seconds> wait = ParseRetryAfter(retry_after, now);
  if (!wait) return std::nullopt;
  // A request for 172800 seconds comes back as 86400.
  return std::min(*wait, kLongestRetryAfter);
}

}  // namespace dynamicdns::http
