#pragma once
// The scan of a match list for lines equal to one value: readLine and a
// comparison, line by line, with the same errors, but without copying a
// line that cannot be equal. The lines of a buffer are searched for the
// value in one pass; only a line that runs across the buffer's edge is
// looked at piece by piece.

#include <cstdint>

#include "fileio/byte_search.h"
#include "fileio/channel_table.h"
#include "fileio/string_value.h"

namespace skeldarn {

class EqualLineScan {
 public:
  // `width` is for tests and benchmarks that compare the search's widths.
  explicit EqualLineScan(const StringValue& value, SearchWidth width = widestSearch());

  // Takes lines up to and including the next one equal to the value: true
  // then, false when the data ended first (where isAtEnd would say so). A
  // line longer than the longest value raises 15 when it is reached, and a
  // device's Ctrl-Z 62, as readLine would.
  bool findNext(ChannelTable& channels, std::int16_t number);

 private:
  // The line at the cursor, which runs past the buffer's end or ends the
  // data: taken whole, piece by piece. True when it equals the value.
  bool takeLongLine(ChannelTable& channels, FileChannel& channel);

  const StringValue& value_;
  // Looks for the value followed by a carriage return: an equal line, line
  // end and all.
  NeedleSearch search_;
  // A value holding a carriage return or a Ctrl-Z equals no line.
  bool canMatch_;
};

}  // namespace skeldarn
