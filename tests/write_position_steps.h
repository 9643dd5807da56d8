#pragma once
// Where a write lands after each kind of move, with another program cutting
// the file between them and taking no lock: a move to the end makes the
// writes that follow land at the end as each finds it; a move to an offset
// makes them land there, past the end if need be. The same steps for every
// platform layer, each with its own way to cut a file.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/os_interface.h"

namespace skeldarn::testing {

struct WritePositionStep {
  const char* what;
  std::optional<SeekOrigin> move;  // none: the write follows the last one
  std::int64_t offset;
  std::optional<std::size_t> cutTo;  // another program's cut, after the move
  std::string bytes;
  std::string after;  // the whole file
};

inline const std::string kWritePositionStart = "0123456789";

inline const WritePositionStep kWritePositionSteps[] = {
    {"to the end, cut shorter", SeekOrigin::End, 0, 4, "ab", "0123ab"},
    {"to an offset", SeekOrigin::Start, 1, std::nullopt, "X", "0X23ab"},
    {"to the end again, cut shorter", SeekOrigin::End, 0, 2, "cd", "0Xcd"},
    {"no move, cut shorter", std::nullopt, 0, 1, "ef", "0ef"},
    {"to an offset past the end", SeekOrigin::Start, 5, std::nullopt, "Z", std::string("0ef\0\0Z", 6)},
    {"to the end, cut to nothing", SeekOrigin::End, 0, 0, "gh", "gh"},
};

// Runs the steps on `handle`, a file holding kWritePositionStart opened for
// writing; `cut` cuts the file as another program would, `contents` reads
// it as it stands.
inline void checkWritePositions(OsInterface& os, std::uint16_t handle,
                                const std::function<void(std::size_t)>& cut,
                                const std::function<std::string()>& contents) {
  ASSERT_EQ(contents(), kWritePositionStart);
  for (const WritePositionStep& step : kWritePositionSteps) {
    SCOPED_TRACE(step.what);
    if (step.move) {
      ASSERT_FALSE(os.seekFile(handle, step.offset, *step.move).failed());
    }
    if (step.cutTo) cut(*step.cutTo);
    OsResult put = os.writeFile(handle, reinterpret_cast<const std::uint8_t*>(step.bytes.data()), step.bytes.size());
    ASSERT_FALSE(put.failed()) << "error " << put.errorCode;
    EXPECT_EQ(put.value, step.bytes.size());
    ASSERT_EQ(contents(), step.after);
  }
}

}  // namespace skeldarn::testing
