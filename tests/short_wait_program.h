#pragma once
// The test-only build of the program whose waits for a locked file and for
// a silent device are kShortWait instead of ten seconds: the tests that sit
// out such waits run it, and one test per host the real program.

#include <chrono>

namespace skeldarn::testing {

inline constexpr const char* kShortWaitProgram = SKELDARN_SHORT_WAIT_BINARY;
inline constexpr std::chrono::seconds kShortWait{SKELDARN_SHORT_WAIT_SECONDS};
static_assert(kShortWait >= std::chrono::seconds(2), "a wait of one second cannot be told from two half waits");

// What a test measures of one such wait from outside, start-up included: a
// second's slack below, as the ten seconds' tests allow, and less than a
// second wait above.
inline constexpr auto kShortWaitAtLeast = kShortWait - std::chrono::seconds(1);
inline constexpr auto kShortWaitAtMost = kShortWait + std::chrono::milliseconds(1500);

}  // namespace skeldarn::testing
