#include "fileio/date_time_text.h"

namespace skeldarn {

namespace {

void putTwoDigits(char* at, int value) {
  at[0] = static_cast<char>('0' + (value / 10) % 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

StringValue dateTextFor(const ClockReading& clock) {
  char text[10];
  putTwoDigits(text, clock.month);
  text[2] = '-';
  putTwoDigits(text + 3, clock.day);
  text[5] = '-';
  bool newCentury = clock.year >= 2000;
  putTwoDigits(text + 6, newCentury ? 20 : 19);
  putTwoDigits(text + 8, clock.year - (newCentury ? 2000 : 1900));
  return StringValue(std::string_view(text, sizeof text));
}

StringValue timeTextFor(const ClockReading& clock) {
  int hours = clock.hours, minutes = clock.minutes, seconds = clock.seconds;
  // To the nearest second; the carry stops at the hours, never adding a day.
  if (clock.hundredths >= 50 && ++seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      if (++hours == 24) hours = 0;
    }
  }
  char text[8];
  putTwoDigits(text, hours);
  text[2] = ':';
  putTwoDigits(text + 3, minutes);
  text[5] = ':';
  putTwoDigits(text + 6, seconds);
  return StringValue(std::string_view(text, sizeof text));
}

StringValue dateText(OsInterface& os) { return dateTextFor(os.readClock()); }

StringValue timeText(OsInterface& os) { return timeTextFor(os.readClock()); }

}  // namespace skeldarn
