#pragma once
// What the systems tests run on throw in place of ending the process, so a
// test can drive a whole run in-process and read how it ended.

namespace skeldarn {

struct Exited {
  int status;
};

}  // namespace skeldarn
