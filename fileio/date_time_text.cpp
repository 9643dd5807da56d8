#include "fileio/date_time_text.h"

namespace skeldarn {

namespace {

void putDigits(char* at, int value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

StringValue dateTextFor(const ClockReading& clock) {
  // Four digits of year at least, and all of them after 9999.
  int yearDigits = 4;
  for (int rest = clock.year / 10000; rest > 0; rest /= 10) ++yearDigits;
  char text[16];
  putDigits(text, clock.month, 2);
  text[2] = '-';
  putDigits(text + 3, clock.day, 2);
  text[5] = '-';
  putDigits(text + 6, clock.year, yearDigits);
  return StringValue(std::string_view(text, static_cast<std::size_t>(6 + yearDigits)));
}

StringValue timeTextFor(const ClockReading& clock) {
  int hours = clock.hours, minutes = clock.minutes, seconds = clock.seconds;
  // To the nearest second, but the last second of a day stays in that day:
  // rounding it up would pair the day's date with the next day's midnight.
  bool lastSecond = hours == 23 && minutes == 59 && seconds == 59;
  if (clock.hundredths >= 50 && !lastSecond && ++seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      ++hours;
    }
  }
  char text[8];
  putDigits(text, hours, 2);
  text[2] = ':';
  putDigits(text + 3, minutes, 2);
  text[5] = ':';
  putDigits(text + 6, seconds, 2);
  return StringValue(std::string_view(text, sizeof text));
}

}  // namespace skeldarn
