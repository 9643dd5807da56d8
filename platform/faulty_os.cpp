/*
 * Passes file requests on to the OsInterface beneath, logs them, and makes chosen ones fail or
 * fall short. A request method builds a Request, has faultFor number it and perhaps supply an
 * error, calls the target, and ends in finish, which logs the outcome. Writes and creates also
 * leave their changes in unflushed_. A flush clears these, and powerCutOutcomes replays what is
 * left to list the contents a power cut could leave in each disk file.
 */
#include "platform/faulty_os.h"

#include <algorithm>
#include <sstream>

namespace skeldarn {

const char* requestKindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Open: return "open";
    case RequestKind::Create: return "create";
    case RequestKind::Read: return "read";
    case RequestKind::Write: return "write";
    case RequestKind::Seek: return "seek";
    case RequestKind::Close: return "close";
    case RequestKind::InputEnded: return "inputended";
    case RequestKind::Flush: return "flush";
  }
  return "?";
}

namespace {

// Replays one change on a copy of a file's contents. Bytes past the end fill the gap with zeros:
// "abc" with "xy" at 5 becomes seven bytes, two of them zero. Bytes inside keep the tail: "abcdef"
// with "XY" at 2 becomes "abXYef".
void applyChange(std::string& data, std::size_t offset, const std::string& bytes, bool cut) {
  if (cut) {
    data.resize(offset);
    return;
  }
  if (data.size() < offset + bytes.size()) data.resize(offset + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

// The cast gives null when the target is no StoredFiles. Changes are then keyed by the opened
// name, and powerCutOutcomes is empty.
FaultyOs::FaultyOs(OsInterface& target) : OsWrapper(target), files_(dynamic_cast<const StoredFiles*>(&target)) {}

// nth counts from 1, among requests of the given kind or, without one, among all. Requests already
// made count too: after two reads, the next read is number 3. When several faults match one
// request, the first added wins.
void FaultyOs::failRequest(int nth, std::uint16_t code, std::optional<RequestKind> kind) {
  faults_.push_back(Fault{nth, kind, code});
}

void FaultyOs::shortWrite(int nthWrite, std::size_t taken) { shortWrites_[nthWrite] = taken; }

void FaultyOs::shortRead(int nthRead, std::size_t given) { shortReads_[nthRead] = given; }

// One budget shared by all files. Overwriting old bytes uses it up just as growing a file does.
void FaultyOs::diskFullAfter(std::size_t bytes) { diskRoom_ = bytes; }

void FaultyOs::limitHandles(int count) { handleLimit_ = count; }

void FaultyOs::shortFlush(int nthFlush) { shortFlushes_.push_back(nthFlush); }

// The request log, the counts per kind and the unflushed changes stay, so numbers given to later
// faults go on from the requests already made.
void FaultyOs::clearFaults() {
  faults_.clear();
  shortWrites_.clear();
  shortReads_.clear();
  shortFlushes_.clear();
  diskRoom_.reset();
  handleLimit_.reset();
}

std::size_t FaultyOs::requestCount(RequestKind kind) const {
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                [kind](const Request& r) { return r.kind == kind; }));
}

std::vector<std::size_t> FaultyOs::readSizesGiven() const {
  std::vector<std::size_t> sizes;
  for (const auto& r : requests_) {
    if (r.kind == RequestKind::Read) sizes.push_back(r.given);
  }
  return sizes;
}

// These are the counts the caller passed, before a short write or a full disk reduced them.
std::vector<std::size_t> FaultyOs::writeSizesAsked() const {
  std::vector<std::size_t> sizes;
  for (const auto& r : requests_) {
    if (r.kind == RequestKind::Write) sizes.push_back(r.asked);
  }
  return sizes;
}

// The leading number starts at 1 and is the nth that failRequest takes when no kind is given.
std::string FaultyOs::describeRequests() const {
  std::ostringstream out;
  int index = 1;
  for (const auto& r : requests_) {
    out << index++ << ' ' << requestKindName(r.kind) << " h=" << r.handle;
    if (!r.name.empty()) out << " name=" << r.name;
    out << " asked=" << r.asked << " given=" << r.given;
    if (r.error) out << " error=" << r.error;
    out << '\n';
  }
  return out.str();
}

// Call this once per request and before finish: it advances the kind's count, and the overall
// number is the log's size plus one. With an open and a read logged, a second read is number 3
// overall and 2 of its kind.
std::optional<OsResult> FaultyOs::faultFor(const Request& request) {
  int overall = static_cast<int>(requests_.size()) + 1;
  int ofKind = ++kindCounts_[request.kind];
  for (const auto& fault : faults_) {
    // -1 marks a fault meant for another kind; it equals no nth counted from 1.
    int index = fault.kind ? (*fault.kind == request.kind ? ofKind : -1) : overall;
    if (index == fault.nth) return OsResult::error(fault.code);
  }
  return std::nullopt;
}

// The value becomes given whatever the kind: a byte count, a handle for an open, an offset for a
// seek.
OsResult FaultyOs::finish(Request& request, OsResult result) {
  request.error = result.errorCode;
  if (!result.failed()) request.given = static_cast<std::size_t>(result.value);
  requests_.push_back(request);
  // The outcomes are taken here, so a method must note its changes before it calls finish. Later
  // requests still reach the target, but the snapshot stays.
  if (powerCutAfter_ && requests_.size() == *powerCutAfter_) outcomesAtCut_ = powerCutOutcomes();
  return result;
}

OpenedFile FaultyOs::finishOpen(Request& request, const OpenedFile& opened) {
  // finish returns a plain OsResult, so the device flag has to be put back from the opened file.
  return OpenedFile(finish(request, opened), opened.charDevice);
}

FaultyOs::OpenFile* FaultyOs::openFileFor(std::uint16_t handle) {
  auto it = handles_.find(handle);
  return it == handles_.end() ? nullptr : &it->second;
}

// An empty key means the file's changes are not tracked. With files_, two names that lead to one
// disk file share a key.
std::string FaultyOs::keyOf(const OpenFile& file) const {
  if (file.device) return {};
  return files_ ? file.diskFile : file.name;
}

std::string FaultyOs::currentContents(const std::string& key) const {
  if (!files_) return {};
  auto contents = files_->diskFileContents(key);
  return contents ? std::string(*contents) : std::string();
}

// durable counts only for the first change since the file was last flushed; later calls keep the
// older contents. After a failed or short flush a file can be in unflushed_ but not in toFlush_,
// so the two are checked separately.
void FaultyOs::noteChange(const std::string& key, std::string durable, std::optional<Change> change) {
  auto [entry, added] = unflushed_.try_emplace(key);
  if (added) entry->second.durable = std::move(durable);
  if (change) entry->second.changes.push_back(std::move(*change));
  if (std::find(toFlush_.begin(), toFlush_.end(), key) == toFlush_.end()) toFlush_.push_back(key);
}

OpenedFile FaultyOs::admit(Request& request, const OpenedFile& opened, FileAccess access) {
  const auto handle = static_cast<std::uint16_t>(opened.value);
  // The target has already opened the file, so it is closed there directly, without a log entry of
  // its own. A file that a create has just made stays on the disk.
  if (handleLimit_ && static_cast<int>(handles_.size()) >= *handleLimit_) {
    target().closeFile(handle);
    return OsResult::error(dos::kTooManyOpenFiles);
  }
  OpenFile file;
  file.name = request.name;
  file.access = access;
  file.device = opened.charDevice;
  if (files_) {
    file.diskFile = files_->diskFileOf(handle);
    // A handle with no disk file behind it is treated as a device: no short reads, no tracked
    // position, no noted changes.
    file.device = file.device || file.diskFile.empty();
  }
  handles_[handle] = std::move(file);
  request.handle = handle;
  return opened;
}

OpenedFile FaultyOs::openFile(std::string_view name, FileAccess access) {
  Request request{RequestKind::Open, std::string(name)};
  // Logs the access as its enum number: 0 for Read, 1 for Write, 2 for ReadWrite.
  request.asked = static_cast<std::size_t>(access);
  if (auto fault = faultFor(request)) return finish(request, *fault);
  OpenedFile opened = target().openFile(name, access);
  if (opened.failed()) return finish(request, opened);
  return finishOpen(request, admit(request, opened, access));
}

OpenedFile FaultyOs::createFile(std::string_view name) {
  Request request{RequestKind::Create, std::string(name)};
  if (auto fault = faultFor(request)) return finish(request, *fault);
  // A create may open a file that is already there, and its result does not tell which. The
  // listing must come first, and the binary search below needs it sorted.
  const std::vector<std::string> before = files_ ? files_->diskFiles() : std::vector<std::string>();
  OpenedFile created = target().createFile(name);
  if (created.failed()) return finish(request, created);
  const auto handle = static_cast<std::uint16_t>(created.value);
  // A file made by this create may vanish in a power cut, even when the
  // handle limit takes the handle back at once.
  const std::string made = files_ ? files_->diskFileOf(handle) : std::string();
  if (files_ && !made.empty() && !std::binary_search(before.begin(), before.end(), made)) {
    noteChange(made, {}, std::nullopt);
    // Adds "no such file" to the outcomes until a flush drops the entry.
    unflushed_[made].entryFlushed = false;
  }
  return finishOpen(request, admit(request, created, FileAccess::ReadWrite));
}

OsResult FaultyOs::readFile(std::uint16_t handle, std::uint8_t* buffer, std::size_t count) {
  Request request{RequestKind::Read, {}, handle, count};
  if (auto fault = faultFor(request)) return finish(request, *fault);
  OpenFile* file = openFileFor(handle);
  std::size_t asked = count;
  if (file && !file->device) {
    // faultFor has already advanced the count, so it is this read's own number. The log keeps the
    // full count as asked.
    if (auto cut = shortReads_.find(kindCounts_[RequestKind::Read]); cut != shortReads_.end()) {
      asked = std::min(asked, cut->second);
    }
  }
  OsResult result = target().readFile(handle, buffer, asked);
  if (file && !result.failed()) file->position += static_cast<std::size_t>(result.value);
  return finish(request, result);
}

OsResult FaultyOs::writeFile(std::uint16_t handle, const std::uint8_t* bytes, std::size_t count) {
  Request request{RequestKind::Write, {}, handle, count};
  if (auto fault = faultFor(request)) return finish(request, *fault);
  OpenFile* file = openFileFor(handle);
  std::size_t taken = count;
  // A count of zero is a cut, which needs no room and is never shortened. Otherwise the smallest
  // limit wins: 100 bytes with a short write of 60 and room for 40 gives 40.
  if (count > 0) {
    auto shortOne = shortWrites_.find(kindCounts_[RequestKind::Write]);
    if (shortOne != shortWrites_.end()) taken = std::min(taken, shortOne->second);
    if (diskRoom_) taken = std::min(taken, *diskRoom_);
  }
  const std::string key = file ? keyOf(*file) : std::string();
  // What the file held before, should this be its first change since a flush.
  std::string before;
  // Must be read before the target writes. It is skipped when an entry exists, since noteChange
  // would ignore it.
  if (!key.empty() && !unflushed_.count(key)) before = currentContents(key);
  std::size_t offset = file ? file->position : 0;
  // In append mode the bytes land at the present end, not at the tracked position. If another
  // handle grew the file from 10 to 15 bytes, five more go to 15 and the position becomes 20.
  if (file && file->appending && !key.empty() && files_) {
    if (auto contents = files_->diskFileContents(key)) offset = contents->size();
  }

  OsResult result;
  if (count > 0 && taken == 0) {
    // No room for a byte: nothing reaches the system beneath, which would
    // take a write of none for a cut.
    if (!file) result = OsResult::error(dos::kInvalidHandle);
    else if (file->access == FileAccess::Read) result = OsResult::error(dos::kAccessDenied);
    else result = OsResult::ok(0);
  } else {
    // A cut comes this way too, with taken at 0.
    result = target().writeFile(handle, bytes, taken);
  }
  // A failed write uses no room, moves no position and notes no change.
  if (result.failed()) return finish(request, result);
  const auto given = static_cast<std::size_t>(result.value);
  if (diskRoom_ && count > 0) *diskRoom_ -= given;
  if (file && !file->device) {
    std::optional<Change> change;
    if (count == 0) {
      // A cut is made at the file pointer even in append mode, so it takes the position and not
      // offset.
      change = Change{file->position, {}, true};
    } else {
      if (given > 0) change = Change{offset, std::string(reinterpret_cast<const char*>(bytes), given), false};
      file->position = offset + given;
    }
    // A write that took no byte has no change to note, but still puts the file on the list for the
    // next flush.
    if (!key.empty()) noteChange(key, std::move(before), std::move(change));
  }
  return finish(request, result);
}

OsResult FaultyOs::seekFile(std::uint16_t handle, std::int64_t offset, SeekOrigin origin) {
  // A negative offset wraps to a very large number in the log; the target gets it unchanged.
  Request request{RequestKind::Seek, {}, handle, static_cast<std::size_t>(offset)};
  if (auto fault = faultFor(request)) return finish(request, *fault);
  OsResult result = target().seekFile(handle, offset, origin);
  OpenFile* file = openFileFor(handle);
  if (file && !file->device && !result.failed()) {
    file->position = static_cast<std::size_t>(result.value);
    file->appending = origin == SeekOrigin::End && offset == 0;
  }
  return finish(request, result);
}

OsResult FaultyOs::closeFile(std::uint16_t handle) {
  Request request{RequestKind::Close, {}, handle};
  std::optional<OsResult> fault = faultFor(request);
  // As on POSIX, a close that fails still gives the handle back.
  OsResult result = target().closeFile(handle);
  // Frees a place under the handle limit. Unflushed changes are kept by file, so they outlive the
  // handle.
  handles_.erase(handle);
  return finish(request, fault ? *fault : result);
}

OsResult FaultyOs::inputEnded(std::uint16_t handle) {
  Request request{RequestKind::InputEnded, {}, handle};
  if (auto fault = faultFor(request)) return finish(request, *fault);
  return finish(request, target().inputEnded(handle));
}

OsResult FaultyOs::flushWrittenFiles() {
  Request request{RequestKind::Flush, {}};
  // None is tried again by a later flush, whatever becomes of this one.
  std::vector<std::string> written;
  written.swap(toFlush_);
  request.asked = written.size();
  if (auto fault = faultFor(request)) return finish(request, *fault);
  OsResult result = target().flushWrittenFiles();
  // On failure unflushed_ is left alone, so a power cut can still lose these changes.
  if (result.failed()) return finish(request, result);
  const bool shortOne = std::find(shortFlushes_.begin(), shortFlushes_.end(), kindCounts_[RequestKind::Flush]) !=
                        shortFlushes_.end();
  std::uint64_t withoutRoom = result.value;
  for (std::size_t i = 0; i < written.size(); ++i) {
    // A short flush leaves out the file noted first. With two files written and no shortfall
    // beneath, the result is 1 and only the second file's changes are settled.
    if (shortOne && i == 0) {
      ++withoutRoom;  // stays as a power cut would leave it
      continue;
    }
    unflushed_.erase(written[i]);
  }
  return finish(request, OsResult::ok(withoutRoom));
}

// Throwing satisfies the noreturn contract and lets the caller catch the status while the process
// lives on.
void FaultyOs::exitProcess(int status) { throw Exited{status}; }

// A file with no pending change has one outcome, its present contents. Otherwise there is one for
// the durable contents and one after each change, in order: "ab", then "c" written at 2, then a
// cut at 1 gives "ab", "abc" and "a".
FaultyOs::PowerCutOutcomes FaultyOs::powerCutOutcomes() const {
  PowerCutOutcomes outcomes;
  if (!files_) return outcomes;
  for (const std::string& path : files_->diskFiles()) {
    auto& possible = outcomes[path];
    auto changed = unflushed_.find(path);
    if (changed == unflushed_.end()) {
      possible.emplace_back(currentContents(path));
      continue;
    }
    std::string kept = changed->second.durable;
    possible.emplace_back(kept);
    for (const auto& change : changed->second.changes) {
      applyChange(kept, change.offset, change.bytes, change.cut);
      possible.emplace_back(kept);
    }
    if (!changed->second.entryFlushed) possible.emplace_back(std::nullopt);
  }
  return outcomes;
}

// The number counts requests from the start of the log. Zero takes the outcomes at once, because
// finish compares only after logging a request. Another number that the log has already reached is
// not met, and the outcomes stay empty.
void FaultyOs::cutPowerAfter(std::size_t requests) {
  powerCutAfter_ = requests;
  outcomesAtCut_.clear();
  if (requests == 0) outcomesAtCut_ = powerCutOutcomes();
}

}  // namespace skeldarn
