#pragma once
// Shared helpers for tests of the file services: the error number a call
// raises, and values made from text.

#include <functional>
#include <optional>
#include <string>

#include "fileio/run_failure.h"
#include "fileio/string_value.h"
#include "shown_bytes.h"

namespace skeldarn::testing {

// The error number the call raises, or nothing when it completes.
inline std::optional<int> errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunFailure& failure) {
    return failure.errorNumber();
  }
  return std::nullopt;
}

inline StringValue sv(std::string_view text) { return StringValue(text); }

inline std::string str(const StringValue& value) { return std::string(value.view()); }

}  // namespace skeldarn::testing
