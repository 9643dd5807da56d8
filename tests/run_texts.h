#pragma once
// Texts of a run that many tests of the built program spell out.

#include <string>

namespace skeldarn::testing {

// SKELDARN.CFG naming the usual three files, one a line.
inline const std::string kStandardConfig = "SOURCE.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n";

// The error log's record for an error number.
inline std::string record(int number) { return "Error  " + std::to_string(number) + "  on line  0 \r\n"; }

// `text` written `count` times over.
inline std::string times(const std::string& text, int count) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

}  // namespace skeldarn::testing
