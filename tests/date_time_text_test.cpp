#include "fileio/date_time_text.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace skeldarn {
namespace {

using testing::str;

struct ClockCase {
  ClockReading clock;
  std::string date, time;
};

TEST(DateTimeText, FixedWidthTextsRoundedToTheNearestSecondWithinTheDay) {
  const ClockCase cases[] = {
      {{2024, 3, 7, 9, 5, 3, 20}, "03-07-2024", "09:05:03"},
      {{1999, 12, 31, 12, 34, 56, 49}, "12-31-1999", "12:34:56"},
      {{2000, 1, 1, 12, 34, 56, 50}, "01-01-2000", "12:34:57"},
      {{1980, 1, 1, 10, 59, 59, 75}, "01-01-1980", "11:00:00"},
      {{2099, 12, 31, 23, 59, 59, 50}, "12-31-2099", "23:59:59"},
      {{2026, 12, 22, 23, 59, 59, 99}, "12-22-2026", "23:59:59"},
      {{2026, 12, 22, 23, 59, 58, 50}, "12-22-2026", "23:59:59"},
      {{2026, 12, 22, 22, 59, 59, 50}, "12-22-2026", "23:00:00"},
      {{2100, 3, 1, 8, 0, 0, 0}, "03-01-2100", "08:00:00"},
      {{2345, 2, 28, 8, 0, 0, 0}, "02-28-2345", "08:00:00"},
      {{10021, 8, 30, 8, 0, 0, 0}, "08-30-10021", "08:00:00"},
      {{2026, 6, 5, 0, 0, 0, 0}, "06-05-2026", "00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(dateTextFor(c.clock)), c.date);
    EXPECT_EQ(str(timeTextFor(c.clock)), c.time);
  }
}

}  // namespace
}  // namespace skeldarn
