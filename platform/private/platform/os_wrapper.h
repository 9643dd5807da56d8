#pragma once
// An operating system that hands every request to another one unchanged: the
// base for layers that watch, fail or replace a few requests of any system.

#include <cstdlib>

#include "platform/os_interface.h"

namespace skeldarn {

class OsWrapper : public OsInterface {
 public:
  explicit OsWrapper(OsInterface& target) : target_(target) {}

  OsInterface& target() { return target_; }

  OpenedFile openFile(std::string_view name, FileAccess access) override { return target_.openFile(name, access); }
  OpenedFile createFile(std::string_view name) override { return target_.createFile(name); }
  OsResult readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override {
    return target_.readFile(handle, buffer, count);
  }
  OsResult writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override {
    return target_.writeFile(handle, bytes, count);
  }
  OsResult seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) override {
    return target_.seekFile(handle, offset, origin);
  }
  OsResult closeFile(std::uint16_t handle) override { return target_.closeFile(handle); }
  OsResult inputEnded(std::uint16_t handle) override { return target_.inputEnded(handle); }
  OsResult flushWrittenFiles() override { return target_.flushWrittenFiles(); }
  NameLookup lookUpName(std::string_view name) override { return target_.lookUpName(name); }
  RunUser runUser() override { return target_.runUser(); }
  bool isSystemFolder(std::string_view path) override { return target_.isSystemFolder(path); }
  std::string workingDirectory() override { return target_.workingDirectory(); }
  ClockReading readClock() override { return target_.readClock(); }
  void clearScreen() override { target_.clearScreen(); }
  void writeScreen(std::string_view text) override { target_.writeScreen(text); }
  void screenLineBreak() override { target_.screenLineBreak(); }
  bool hasScreen() override { return target_.hasScreen(); }
  [[noreturn]] void exitProcess(int status) override {
    target_.exitProcess(status);
    std::abort();  // the compiler does not see that the target's exit does not return
  }

 private:
  OsInterface& target_;
};

}  // namespace skeldarn
