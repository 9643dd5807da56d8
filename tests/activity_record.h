#pragma once
// The activity log's record, as the built program writes it, and its shape
// for runs on the real clock.

#include <cctype>
#include <string>
#include <string_view>

#include "folder_snapshot.h"

namespace skeldarn::testing {

// The clock the tests of the built program fix, and the record it gives.
inline const std::string kFixedClock = "2024-03-07 09:05:03";
inline std::string activityRecord(std::string_view identity, std::string_view date = "03-07-2024",
                                  std::string_view time = "09:05:03") {
  return std::string(identity) + " has been added to VORNE.DAT on " + std::string(date) + " at " + std::string(time) +
         "\r\n";
}

// What `undated` leaves of a record for `identity`.
inline std::string undatedRecord(std::string_view identity) {
  return activityRecord(identity, "MM-DD-YYYY", "hh:mm:ss");
}

// `text` with the date and time of every activity record in it replaced by
// placeholders, so that a run on the real clock compares byte for byte.
inline std::string undated(std::string text) {
  const std::string lead = " has been added to VORNE.DAT on ";
  const std::string shape = "##-##-#### at ##:##:##";
  const std::string placeholder = "MM-DD-YYYY at hh:mm:ss";
  for (std::size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
    std::size_t from = at + lead.size();
    if (text.size() - from < shape.size()) break;
    bool fits = true;
    for (std::size_t i = 0; i < shape.size() && fits; ++i) {
      char c = text[from + i];
      fits = shape[i] == '#' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == shape[i];
    }
    if (fits) text.replace(from, shape.size(), placeholder);
  }
  return text;
}

// Every file of a folder undated.
inline Files undated(Files files) {
  for (auto& [name, bytes] : files) bytes = undated(std::move(bytes));
  return files;
}

}  // namespace skeldarn::testing
