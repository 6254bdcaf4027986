/*
 * Shifts a time point by a UTC offset and reads the calendar and clock fields of the shifted
 * value. format_rfc3339 does the writing; the UTC and local forms choose the offset, and the now
 * forms supply the system clock's time.
 */
#include "model/time_text.h"

#include <ctime>

#include <fmt/format.h>

namespace tavrin::model {

std::string format_rfc3339(SystemTime time, std::chrono::seconds utc_offset) {
  using namespace std::chrono;
  const auto shifted = time + utc_offset;
  // Rounding down rather than toward zero keeps times before 1970 right: one second before the
  // epoch gives 1969-12-31 and 23:59:59.
  const auto day = floor<days>(shifted);
  const year_month_day date{day};
  const hh_mm_ss clock{floor<nanoseconds>(shifted - day)};

  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                 static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());

  const auto nanos = clock.subseconds().count();
  if (nanos != 0) {
    // The shortest width that loses nothing wins: 500'000'000 ns gives ".500", while 1'500 ns
    // needs ".000001500".
    if (nanos % 1'000'000 == 0) {
      text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      text += fmt::format(".{:06}", nanos / 1'000);
    } else {
      text += fmt::format(".{:09}", nanos);
    }
  }

  const auto offset_minutes = duration_cast<minutes>(utc_offset).count();
  // The sign is written separately, so division and remainder work on a non-negative number:
  // -12600 s is -210 minutes, written "-03:30".
  const auto magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  text += fmt::format("{}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

std::string format_rfc3339_utc(SystemTime time) { return format_rfc3339(time, std::chrono::seconds{0}); }

std::string format_rfc3339_local(SystemTime time) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(time));
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return format_rfc3339_utc(time);
  return format_rfc3339(time, std::chrono::seconds{local.tm_gmtoff});
}

std::string now_rfc3339_utc() { return format_rfc3339_utc(std::chrono::system_clock::now()); }
std::string now_rfc3339_local() { return format_rfc3339_local(std::chrono::system_clock::now()); }

}  // namespace tavrin::model
