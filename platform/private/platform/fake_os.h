#pragma once
// An operating system in memory, for tests: files and directories, character
// devices, a settable clock and a screen transcript. FaultyOs over it logs
// and fails its requests and models a power cut.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/exited.h"
#include "platform/name_resolution.h"
#include "platform/os_interface.h"
#include "platform/stored_files.h"

namespace skeldarn {

class FakeOs : public OsInterface, public StoredFiles {
 public:
  // What the screen transcript holds for a clear.
  static constexpr const char* kClearMark = "<clear>";

  // Thrown by exitProcess, so a test can drive a whole run in-process.
  using Exited = skeldarn::Exited;

  FakeOs();
  ~FakeOs() override;

  // --- the file system ---
  // Entries keep the case they are given, as on a POSIX disk; names are
  // found by the same policy as there. Paths use / or \ and are made with
  // the directories on the way, spelled as given.
  void addFile(std::string_view path, std::string_view contents);
  void addDirectory(std::string_view path);
  // A character device; reads yield `input` and then report the input ended.
  void addCharDevice(std::string_view path, std::string_view input = {});
  // A symbolic link; `target` is a host path, relative to the link's directory.
  void addLink(std::string_view path, std::string_view target);
  void setReadOnly(std::string_view path, bool readOnly = true);
  // Takes the entry the name leads to out of its directory.
  void remove(std::string_view path);
  // Another program cuts the file to `length` bytes with no lock and no
  // handle of this process's, as logrotate's copytruncate does.
  void cutFile(std::string_view path, std::size_t length = 0);
  // A directory that may be entered but not listed.
  void forbidListing(std::string_view path);
  // What lookUpName tells of a name, as the program forms it, beyond what
  // the tree holds (where links lead, owners, a refusing rule, a lock's
  // holder): `change` is applied to the tree's answer. Opens do not see it.
  void changeLookUp(std::string_view name, std::function<void(NameLookup&)> change);
  void setRunUser(const RunUser& user) { runUser_ = user; }
  // These find the name as the program would.
  bool exists(std::string_view path);
  bool isDirectory(std::string_view path);
  // Contents of a file (or everything written to a character device).
  std::string contents(std::string_view path);
  // The name a file was stored under, as it was created.
  std::string storedName(std::string_view path);
  // Every entry by its exact path: a file's contents, "-> target" for a
  // link, "<dir>" for a directory.
  std::map<std::string, std::string> folder() const;
  // How often a directory has been listed to find a name.
  int listings() const { return listings_; }

  // --- the clock and the screen ---
  void setClock(const ClockReading& clock) { clock_ = clock; }
  // Without a screen, the screen's text stands for what reaches standard error.
  void setHasScreen(bool present) { hasScreen_ = present; }

  // --- observation ---
  std::size_t openHandleCount() const { return handles_.size(); }
  const std::string& screen() const { return screen_; }
  std::optional<int> exitStatus() const { return exitStatus_; }
  int clockReads() const { return clockReads_; }

  // --- StoredFiles ---
  std::string diskFileOf(std::uint16_t handle) const override;
  std::optional<std::string_view> diskFileContents(const std::string& path) const override;
  std::vector<std::string> diskFiles() const override;

  // --- OsInterface ---
  OpenedFile openFile(std::string_view name, FileAccess access) override;
  OpenedFile createFile(std::string_view name) override;
  OsResult readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) override;
  OsResult writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) override;
  OsResult seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) override;
  OsResult closeFile(std::uint16_t handle) override;
  OsResult inputEnded(std::uint16_t handle) override;
  OsResult flushWrittenFiles() override;
  NameLookup lookUpName(std::string_view name) override;
  RunUser runUser() override { return runUser_; }
  ClockReading readClock() override;
  void clearScreen() override;
  void writeScreen(std::string_view text) override;
  void screenLineBreak() override;
  bool hasScreen() override { return hasScreen_; }
  [[noreturn]] void exitProcess(int status) override;

 private:
  struct Node;
  struct Handle;
  struct Walk;
  class Tree;

  // The host path walked as the kernel walks it.
  Walk walk(const std::string& path, bool followLast) const;
  Walk walkFrom(Node* start, const std::string& path, bool followLast, int& links) const;
  // Where a name leads by the name policy, for the helpers that look at the
  // folder: a NoEntry walk when it is missing or cannot be reached.
  Walk walkName(std::string_view name, bool followLast);
  // The node a name leads to; none when missing.
  std::shared_ptr<Node> find(std::string_view name);
  // The directory at a path given to a helper, made when missing.
  Node& directoryAt(const std::vector<std::string>& parts, std::size_t count);
  Node& addEntry(std::string_view path);
  Handle* handleFor(std::uint16_t number);
  std::uint16_t newHandle(std::shared_ptr<Node> node, FileAccess access);
  // Every entry under the root, by its exact path, directories before
  // what they hold.
  void visitEntries(const std::function<void(const std::string&, const Node&)>& each) const;

  std::shared_ptr<Node> root_;
  ResolvedNames resolved_;  // what the program's opens have found
  std::map<std::uint16_t, Handle> handles_;
  // DOS gives handles 0 to 4 to its standard devices; files start at 5.
  static constexpr std::uint16_t kFirstFileHandle = 5;
  std::uint16_t nextHandle_ = kFirstFileHandle;
  int listings_ = 0;
  ClockReading clock_{{2024, 3, 7, 9, 5, 3}, 20, {2024, 3, 7, 9, 5, 4}};
  int clockReads_ = 0;
  std::string screen_;
  bool hasScreen_ = true;
  std::optional<int> exitStatus_;
  std::map<std::string, std::function<void(NameLookup&)>, std::less<>> lookUpChanges_;
  RunUser runUser_;
};

}  // namespace skeldarn
