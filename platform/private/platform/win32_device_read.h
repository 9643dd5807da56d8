#pragma once
// Reads from a character device or a pipe that may give nothing for ever (a
// serial port nobody writes to, a pipe whose writer stays silent): about ten
// seconds of silence is the end of its data, so no name holds a run.

#include <cstddef>
#include <cstdint>

namespace skeldarn {

class BoundedDeviceRead {
 public:
  explicit BoundedDeviceRead(void* handle);
  ~BoundedDeviceRead();
  BoundedDeviceRead(const BoundedDeviceRead&) = delete;
  BoundedDeviceRead& operator=(const BoundedDeviceRead&) = delete;

  // Up to `count` bytes; 0 when the input has ended (its writer gone, or
  // silent for the whole wait). False, with the system's error code, when
  // the device refused the read.
  bool read(std::uint8_t* buffer, std::size_t count, std::uint32_t& got, std::uint32_t& error);

  // A read that could not be called back is still waiting in the system: the
  // handle must then stay open until the process ends.
  bool abandoned() const { return worker_ != nullptr && workerStuck_; }

 private:
  enum class Way { Serial, Pipe, Worker };
  struct Worker;

  bool readPipe(std::uint8_t* buffer, std::size_t count, std::uint32_t& got, std::uint32_t& error);
  bool readByWorker(std::uint8_t* buffer, std::size_t count, std::uint32_t& got, std::uint32_t& error);

  void* handle_;
  Way way_;
  bool ended_ = false;
  Worker* worker_ = nullptr;
  bool workerStuck_ = false;
};

}  // namespace skeldarn
