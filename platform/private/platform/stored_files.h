#pragma once
// What a model of a power cut must see of the disk files beneath it: which
// file a handle reaches, and what each file holds. An in-memory system can
// tell; a real one cannot be asked what its disk has yet to write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skeldarn {

class StoredFiles {
 public:
  // The exact path of the disk file open on `handle`; empty for a device
  // or a handle that is not open.
  virtual std::string diskFileOf(std::uint16_t handle) const = 0;
  // What the disk file at that exact path holds now; none when there is none.
  virtual std::optional<std::string_view> diskFileContents(const std::string& path) const = 0;
  // The exact path of every disk file, in byte order.
  virtual std::vector<std::string> diskFiles() const = 0;

 protected:
  ~StoredFiles() = default;
};

}  // namespace skeldarn
