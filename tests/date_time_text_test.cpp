/*
 * Checks how a clock reading becomes a date text and a time text. Each reading holds a local time,
 * the hundredths past it and the local time one second later, so rounding up means taking that
 * later time, not adding a second. One table drives a single loop that makes both texts from the
 * same reading, and so they must agree on whether it was rounded.
 */
#include "fileio/date_time_text.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace skeldarn {
namespace {

using testing::str;

struct ClockCase {
  const char* name;
  ClockReading clock;
  std::string date, time;
};

// A reading where the next second is the next one on the face of the clock
// (no daylight-saving switch), within the day.
ClockReading plain(LocalTime at, int hundredths) {
  LocalTime next = at;
  // Carries seconds into minutes and minutes into hours: 10:59:59 gives 11:00:00.
  if (++next.seconds == 60) {
    next.seconds = 0;
    if (++next.minutes == 60) {
      next.minutes = 0;
      // Hours do not wrap, so 23:59:59 would give 24:00:00. Rows at the last second of a day
      // therefore spell out their next second by hand, as do those at a daylight-saving switch.
      ++next.hours;
    }
  }
  return {at, hundredths, next};
}

TEST(DateTimeText, FixedWidthTextsOfTheRoundedInstantWithinTheDay) {
  // From 50 hundredths the next second is taken, unless it falls on another date: 23:59:59 with 99
  // stays. Years get at least four digits, and those below 1 give 0000.
  const ClockCase cases[] = {
      {"a morning", plain({2024, 3, 7, 9, 5, 3}, 20), "03-07-2024", "09:05:03"},
      {"49 hundredths are dropped", plain({1999, 12, 31, 12, 34, 56}, 49), "12-31-1999", "12:34:56"},
      {"50 hundredths round up", plain({2000, 1, 1, 12, 34, 56}, 50), "01-01-2000", "12:34:57"},
      {"up into the next hour", plain({1980, 1, 1, 10, 59, 59}, 75), "01-01-1980", "11:00:00"},
      {"into the next hour at its last", plain({2026, 12, 22, 22, 59, 59}, 50), "12-22-2026", "23:00:00"},
      {"the last second of a day stays",
       {{2026, 12, 22, 23, 59, 59}, 99, {2026, 12, 23, 0, 0, 0}}, "12-22-2026", "23:59:59"},
      {"the last second of a century stays",
       {{2099, 12, 31, 23, 59, 59}, 50, {2100, 1, 1, 0, 0, 0}}, "12-31-2099", "23:59:59"},
      {"up into the last second", plain({2026, 12, 22, 23, 59, 58}, 50), "12-22-2026", "23:59:59"},
      {"an hour skipped (Berlin, 31 March 2024)",
       {{2024, 3, 31, 1, 59, 59}, 70, {2024, 3, 31, 3, 0, 0}}, "03-31-2024", "03:00:00"},
      {"an hour skipped, not rounded up",
       {{2024, 3, 31, 1, 59, 59}, 49, {2024, 3, 31, 3, 0, 0}}, "03-31-2024", "01:59:59"},
      {"an hour repeated, first pass (New York, 3 November 2024)",
       {{2024, 11, 3, 1, 59, 59}, 70, {2024, 11, 3, 1, 0, 0}}, "11-03-2024", "01:00:00"},
      {"an hour repeated, second pass",
       {{2024, 11, 3, 1, 59, 59}, 70, {2024, 11, 3, 2, 0, 0}}, "11-03-2024", "02:00:00"},
      {"a switch at midnight keeps the day's last second",
       {{2024, 9, 7, 23, 59, 59}, 80, {2024, 9, 8, 1, 0, 0}}, "09-07-2024", "23:59:59"},
      {"a switch back at midnight stays in the day it leads to",
       {{2024, 4, 6, 23, 59, 59}, 80, {2024, 4, 6, 23, 0, 0}}, "04-06-2024", "23:00:00"},
      {"after 2099", plain({2100, 3, 1, 8, 0, 0}, 0), "03-01-2100", "08:00:00"},
      {"a later century", plain({2345, 2, 28, 8, 0, 0}, 0), "02-28-2345", "08:00:00"},
      {"past 9999", plain({10021, 8, 30, 8, 0, 0}, 0), "08-30-10021", "08:00:00"},
      {"year 1", plain({1, 2, 15, 8, 0, 0}, 0), "02-15-0001", "08:00:00"},
      {"before year 1", plain({-1199, 2, 15, 8, 0, 0}, 0), "02-15-0000", "08:00:00"},
      {"the year before year 1", plain({0, 2, 15, 8, 0, 0}, 0), "02-15-0000", "08:00:00"},
      {"midnight", plain({2026, 6, 5, 0, 0, 0}, 0), "06-05-2026", "00:00:00"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the two checks below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dateTextOf(c.clock).view(), c.date);
    EXPECT_EQ(timeTextOf(c.clock).view(), c.time);
  }
}

}  // namespace
}  // namespace skeldarn
