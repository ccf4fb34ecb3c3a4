#pragma once

#include <cstdint>
#include <optional>

namespace brask::shared {

// Whether the day exists in the proleptic Gregorian calendar (month 1 to 12).
bool valid_date(std::int64_t year, int month, int day);

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// Whole seconds since the Unix epoch by the system's clock; nullopt while it stands before 1970.
std::optional<std::uint64_t> system_unix_seconds();

}  // namespace brask::shared
