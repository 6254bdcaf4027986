#pragma once

// RFC 3339 time texts as the program writes them: seconds, then a fraction only when it is not
// zero (3, 6 or 9 digits), then the offset as +HH:MM (UTC is "+00:00", never "Z"), so that
// ordering the texts of one offset orders by time.

#include <chrono>
#include <string>

namespace tavrin::model {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// The time written with the given offset from UTC (seconds east).
std::string format_rfc3339(SystemTime time, std::chrono::seconds utc_offset);

std::string format_rfc3339_utc(SystemTime time);
// Local time with the local offset in force at that instant.
std::string format_rfc3339_local(SystemTime time);

std::string now_rfc3339_utc();
std::string now_rfc3339_local();

}  // namespace tavrin::model
