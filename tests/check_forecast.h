#pragma once
// What --check says a run would do, read back from its report, and what a
// run then did, read from its folder and its standard error, in the same
// terms: so a table can set one beside the other.

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>

#include "folder_snapshot.h"

namespace skeldarn::testing {

struct RunResult {
  int recorded = 0;           // the error number of the new record in SKELDARN.ERR; 0 for none
  int fatal = 0;              // the number of a fatal report; 0 for none
  std::size_t additions = 0;  // activity records made

  bool operator==(const RunResult&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RunResult& result) {
  return out << "{records error " << result.recorded << ", fatal report " << result.fatal << ", "
             << result.additions << " additions}";
}

// The number that follows the last `marker` in the text; -1 when there is
// none.
inline long numberAfter(const std::string& text, const std::string& marker) {
  auto at = text.rfind(marker);
  if (at == std::string::npos) return -1;
  at += marker.size();
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end == at ? -1 : std::stol(text.substr(at, end - at));
}

// The forecast of a --check report.
inline RunResult forecastOf(const std::string& report) {
  RunResult forecast;
  if (long made = numberAfter(report, "A run would succeed: "); made >= 0) {
    forecast.additions = static_cast<std::size_t>(made);
    return forecast;
  }
  if (long made = numberAfter(report, "A run would fail: it makes "); made >= 0) {
    forecast.additions = static_cast<std::size_t>(made);
  }
  forecast.recorded = static_cast<int>(numberAfter(report, "it records error "));
  if (long fatal = numberAfter(report, "But SKELDARN.ERR cannot be written (error "); fatal >= 0) {
    forecast.fatal = static_cast<int>(fatal);
    forecast.recorded = 0;
  }
  return forecast;
}

// A --check report with each wrapped warning joined into one line again,
// for a test that looks for its words.
inline std::string unwrapped(std::string report) {
  for (const std::string wrap : {"\r\n    ", "\n    "}) {
    for (auto at = report.find(wrap); at != std::string::npos; at = report.find(wrap, at + 1)) {
      report.replace(at, wrap.size(), " ");
    }
  }
  return report;
}

// The status of a --check that forecasts `forecast`: a run's under
// --exit-status.
inline int checkStatusOf(const RunResult& forecast) { return forecast.fatal ? 2 : forecast.recorded ? 1 : 0; }

inline std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// What a run did, from the folder before and after it and what it wrote to
// standard error.
inline RunResult resultOf(const Files& before, const Files& after, const std::string& err) {
  RunResult result;
  const std::string activity = " has been added to VORNE.DAT on ";
  for (const auto& [name, bytes] : after) {
    auto old = before.find(name);
    std::size_t had = old == before.end() ? 0 : countOf(old->second, activity);
    result.additions += countOf(bytes, activity) - std::min(had, countOf(bytes, activity));
  }
  // A new record is the last one; one written over a Ctrl-Z leaves the
  // older records as they were.
  const std::string recordEnd = "  on line  0 ";
  auto log = after.find("SKELDARN.ERR"), old = before.find("SKELDARN.ERR");
  if (log != after.end() && countOf(log->second, recordEnd) > (old == before.end() ? 0 : countOf(old->second, recordEnd))) {
    result.recorded = static_cast<int>(numberAfter(log->second, "Error  "));
  }
  if (long fatal = numberAfter(err, "skeldarn: Error "); fatal >= 0) result.fatal = static_cast<int>(fatal);
  return result;
}

}  // namespace skeldarn::testing
