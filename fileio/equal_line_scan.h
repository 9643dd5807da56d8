#pragma once
// The scan of a match list for lines equal to one value: readLine and a
// comparison, line by line, with the same errors, but without copying a
// line that cannot be equal. The lines of a buffer are searched for the
// value in one pass; only a line that runs across the buffer's edge is
// looked at piece by piece.

#include <cstdint>
#include <string_view>

#include "fileio/byte_search.h"
#include "fileio/channel_table.h"
#include "fileio/string_value.h"

namespace skeldarn {

// What a scan shows of the lines it takes besides the equal one it stops
// at: nothing ...
struct NoLineSight {};

// ... or every line, in order, told as it is taken, in the same pass.
class LineSight {
 public:
  virtual void line(std::string_view bytes, bool equal) = 0;

 protected:
  ~LineSight() = default;
};

class EqualLineScan {
 public:
  // `width` is for tests and benchmarks that compare the search's widths.
  explicit EqualLineScan(const StringValue& value, SearchWidth width = widestSearch());

  // Takes lines up to and including the next one equal to the value: true
  // then, false when the data ended first (where isAtEnd would say so). A
  // line longer than the longest value raises 15 when it is reached, and a
  // device's Ctrl-Z 62, as readLine would.
  bool findNext(ChannelTable& channels, std::int16_t number, NoLineSight = {});
  // The same, with `sight` told of every line taken, the equal one too,
  // before an error a later line raises. Each line is then looked at
  // rather than searched past.
  bool findNext(ChannelTable& channels, std::int16_t number, LineSight& sight);

 private:
  template <class Sight>
  bool find(ChannelTable& channels, std::int16_t number, Sight& sight);
  // The line at the cursor, which runs past the buffer's end or ends the
  // data: taken whole, piece by piece. True when it equals the value.
  template <class Sight>
  bool takeLongLine(ChannelTable& channels, FileChannel& channel, Sight& sight);

  const StringValue& value_;
  // Looks for the value followed by a carriage return: an equal line, line
  // end and all.
  NeedleSearch search_;
  // A value holding a carriage return or a Ctrl-Z equals no line.
  bool canMatch_;
};

}  // namespace skeldarn
