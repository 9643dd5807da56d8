#include "fileio/date_time_text.h"

namespace skeldarn {

namespace {

void putDigits(char* at, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool sameDay(const LocalTime& a, const LocalTime& b) { return a.year == b.year && a.month == b.month && a.day == b.day; }

// The instant rounded, then in local time; when that lies in the next local
// day, the last second of this one (the second the reading fell in).
LocalTime nearestSecond(const ClockReading& clock) {
  // Rounding the clock's fields instead would give 02:00:00 at 01:59:59.7
  // before a switch: a time that never came, or one an hour early. The
  // second after the reading is the rounded instant as the zone names it.
  if (clock.hundredths >= 50 && sameDay(clock.second, clock.nextSecond)) return clock.nextSecond;
  return clock.second;
}

}  // namespace

ClockText dateTextOf(const ClockReading& clock) {
  // The rounded second never leaves the day read, so its date is this one.
  const LocalTime& day = clock.second;
  // Four digits of year at least, and all of them after 9999; a clock set
  // before year 1 (there was no year 0) writes 0000.
  const int year = day.year > 0 ? day.year : 0;
  int yearDigits = 4;
  for (int rest = year / 10000; rest > 0; rest /= 10) ++yearDigits;
  ClockText text;
  putDigits(text.bytes, day.month, 2);
  text.bytes[2] = '-';
  putDigits(text.bytes + 3, day.day, 2);
  text.bytes[5] = '-';
  putDigits(text.bytes + 6, year, yearDigits);
  text.length = static_cast<std::size_t>(6 + yearDigits);
  return text;
}

ClockText timeTextOf(const ClockReading& clock) {
  const LocalTime at = nearestSecond(clock);
  ClockText text;
  putDigits(text.bytes, at.hours, 2);
  text.bytes[2] = ':';
  putDigits(text.bytes + 3, at.minutes, 2);
  text.bytes[5] = ':';
  putDigits(text.bytes + 6, at.seconds, 2);
  text.length = 8;
  return text;
}

}  // namespace skeldarn
