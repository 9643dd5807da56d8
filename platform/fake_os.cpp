#include "platform/fake_os.h"

#include <algorithm>
#include <sstream>

#include "platform/name_rules.h"

namespace skeldarn {

struct FakeOs::Node {
  bool isDirectory = false;
  bool isCharDevice = false;
  bool readOnly = false;
  std::string data;   // file contents; what a character device was sent
  std::string input;  // what a character device still has to give
  std::string storedName;
  // What a power cut cannot take: the contents as last flushed, and
  // whether the file's directory entry was. The writes and cuts since are
  // kept in order.
  std::string durable;
  struct Change {
    std::size_t offset;
    std::string bytes;
    bool cut;
  };
  std::vector<Change> sinceFlush;
  bool entryFlushed = true;
};

struct FakeOs::Handle {
  std::shared_ptr<Node> node;
  std::uint8_t access = kAccessRead;
  std::size_t pos = 0;
};

struct FakeOs::Lookup {
  enum Status { Found, Missing, PathMissing, BadDrive } status = Missing;
  std::string key;
  std::string lastComponent;  // as given, for the stored name
  std::shared_ptr<Node> node;
};

const char* requestKindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Open: return "open";
    case RequestKind::Create: return "create";
    case RequestKind::Read: return "read";
    case RequestKind::Write: return "write";
    case RequestKind::Seek: return "seek";
    case RequestKind::Close: return "close";
    case RequestKind::DeviceInfo: return "deviceinfo";
    case RequestKind::RawTransfer: return "raw";
    case RequestKind::InputEnded: return "inputended";
    case RequestKind::Flush: return "flush";
  }
  return "?";
}

namespace {

// The components, with . and .. taken as a path walk takes them.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> resolved;
  for (auto& part : nameComponents(path)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(part);
  }
  return resolved;
}

void applyChange(std::string& data, std::size_t offset, const std::string& bytes, bool cut) {
  if (cut) {
    data.resize(offset);
    return;
  }
  if (data.size() < offset + bytes.size()) data.resize(offset + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::string joinKey(const std::vector<std::string>& parts, std::size_t count) {
  std::string key;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) key.push_back('/');
    key += upperAscii(parts[i]);
  }
  return key;
}

}  // namespace

FakeOs::FakeOs() {
  auto root = std::make_shared<Node>();
  root->isDirectory = true;
  nodes_[""] = root;
}

FakeOs::~FakeOs() = default;

FakeOs::Lookup FakeOs::find(std::string_view path) const {
  Lookup result;
  if (hasDrivePrefix(path)) {
    result.status = Lookup::BadDrive;
    return result;
  }
  auto parts = components(path);
  if (parts.empty()) {
    result.status = Lookup::Found;
    result.node = nodes_.at("");
    return result;
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    auto dir = nodes_.find(joinKey(parts, i));
    if (dir == nodes_.end() || !dir->second->isDirectory) {
      result.status = Lookup::PathMissing;
      return result;
    }
  }
  result.key = joinKey(parts, parts.size());
  result.lastComponent = parts.back();
  auto it = nodes_.find(result.key);
  if (it == nodes_.end()) {
    result.status = Lookup::Missing;
  } else {
    result.status = Lookup::Found;
    result.node = it->second;
  }
  return result;
}

void FakeOs::addDirectory(std::string_view path) {
  auto parts = components(path);
  for (std::size_t i = 1; i <= parts.size(); ++i) {
    auto& node = nodes_[joinKey(parts, i)];
    if (!node) {
      node = std::make_shared<Node>();
      node->isDirectory = true;
      node->storedName = parts[i - 1];
    }
  }
}

void FakeOs::addFile(std::string_view path, std::string_view contents) {
  auto parts = components(path);
  if (parts.empty()) return;
  if (parts.size() > 1) {
    std::string parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent += parts[i] + "/";
    addDirectory(parent);
  }
  auto& node = nodes_[joinKey(parts, parts.size())];
  if (!node) node = std::make_shared<Node>();
  node->data.assign(contents);
  node->storedName = parts.back();
  node->durable = node->data;
  node->sinceFlush.clear();
  node->entryFlushed = true;
}

void FakeOs::addCharDevice(std::string_view path, std::string_view input) {
  addFile(path, "");
  auto& node = nodes_[find(path).key];
  node->isCharDevice = true;
  node->input.assign(input);
}

void FakeOs::setReadOnly(std::string_view path, bool readOnly) {
  auto found = find(path);
  if (found.node) found.node->readOnly = readOnly;
}

bool FakeOs::exists(std::string_view path) const { return find(path).status == Lookup::Found; }

bool FakeOs::isDirectory(std::string_view path) const {
  auto found = find(path);
  return found.node && found.node->isDirectory;
}

std::string FakeOs::contents(std::string_view path) const {
  auto found = find(path);
  return found.node ? found.node->data : std::string();
}

std::string FakeOs::storedName(std::string_view path) const {
  auto found = find(path);
  return found.node ? found.node->storedName : std::string();
}

void FakeOs::failRequest(int nth, std::uint16_t code, std::optional<RequestKind> kind) {
  faults_.push_back(Fault{nth, kind, code, -1});
}

void FakeOs::hardwareErrorOn(int nth, int hardwareCode, std::optional<RequestKind> kind) {
  faults_.push_back(Fault{nth, kind, 0, hardwareCode});
}

void FakeOs::shortWrite(int nthWrite, std::size_t taken) { shortWrites_[nthWrite] = taken; }

void FakeOs::shortRead(int nthRead, std::size_t given) { shortReads_[nthRead] = given; }

void FakeOs::diskFullAfter(std::size_t bytes) { diskRoom_ = bytes; }

void FakeOs::limitHandles(int count) { handleLimit_ = count; }

void FakeOs::shortFlush(int nthFlush) { shortFlushes_.push_back(nthFlush); }

void FakeOs::clearFaults() {
  faults_.clear();
  shortWrites_.clear();
  shortReads_.clear();
  shortFlushes_.clear();
  diskRoom_.reset();
  handleLimit_.reset();
}

std::size_t FakeOs::requestCount(RequestKind kind) const {
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(),
                                                [kind](const Request& r) { return r.kind == kind; }));
}

std::vector<std::size_t> FakeOs::readSizesGiven() const {
  std::vector<std::size_t> sizes;
  for (const auto& r : requests_) {
    if (r.kind == RequestKind::Read) sizes.push_back(r.given);
  }
  return sizes;
}

std::vector<std::size_t> FakeOs::writeSizesAsked() const {
  std::vector<std::size_t> sizes;
  for (const auto& r : requests_) {
    if (r.kind == RequestKind::Write) sizes.push_back(r.asked);
  }
  return sizes;
}

std::string FakeOs::describeRequests() const {
  std::ostringstream out;
  int index = 1;
  for (const auto& r : requests_) {
    out << index++ << ' ' << requestKindName(r.kind) << " h=" << r.handle;
    if (!r.name.empty()) out << " name=" << r.name;
    out << " asked=" << r.asked << " given=" << r.given;
    if (r.error) out << " error=" << r.error;
    if (r.hardwareCode >= 0) out << " hardware=" << r.hardwareCode;
    out << '\n';
  }
  return out.str();
}

std::optional<OsResult> FakeOs::begin(Request& request) {
  int overall = static_cast<int>(requests_.size()) + 1;
  int ofKind = ++kindCounts_[request.kind];
  for (const auto& fault : faults_) {
    int index = fault.kind ? (*fault.kind == request.kind ? ofKind : -1) : overall;
    if (index != fault.nth) continue;
    if (fault.hardwareCode >= 0) {
      OsResult result = OsResult::ok();
      result.hardwareCode = static_cast<std::int16_t>(fault.hardwareCode);
      return result;
    }
    return OsResult::error(fault.code);
  }
  return std::nullopt;
}

std::optional<OsResult> FakeOs::beginOnHandle(Request& request, Handle*& handle) {
  handle = nullptr;
  if (auto fault = begin(request)) return fault;
  handle = handleFor(request.handle);
  if (!handle) return OsResult::error(dos::kInvalidHandle);
  return std::nullopt;
}

OsResult FakeOs::finish(Request& request, OsResult result) {
  request.error = result.failed ? result.errorCode : 0;
  request.hardwareCode = result.hardwareCode;
  requests_.push_back(request);
  if (powerCutAfter_ && requests_.size() == *powerCutAfter_) outcomesAtCut_ = powerCutOutcomes();
  return result;
}

void FakeOs::noteUnflushed(const std::shared_ptr<Node>& node, std::size_t offset, std::string_view bytes, bool cut) {
  if (cut || !bytes.empty()) node->sinceFlush.push_back(Node::Change{offset, std::string(bytes), cut});
  if (std::find(unflushed_.begin(), unflushed_.end(), node) == unflushed_.end()) unflushed_.push_back(node);
}

FakeOs::PowerCutOutcomes FakeOs::powerCutOutcomes() const {
  PowerCutOutcomes outcomes;
  for (const auto& [key, node] : nodes_) {
    if (node->isDirectory || node->isCharDevice) continue;
    auto& possible = outcomes[key];
    std::string kept = node->durable;
    possible.emplace_back(kept);
    for (const auto& change : node->sinceFlush) {
      applyChange(kept, change.offset, change.bytes, change.cut);
      possible.emplace_back(kept);
    }
    if (!node->entryFlushed) possible.emplace_back(std::nullopt);
  }
  return outcomes;
}

void FakeOs::cutPowerAfter(std::size_t requests) {
  powerCutAfter_ = requests;
  outcomesAtCut_.clear();
  if (requests == 0) outcomesAtCut_ = powerCutOutcomes();
}

FakeOs::Handle* FakeOs::handleFor(std::uint16_t number) {
  auto it = handles_.find(number);
  return it == handles_.end() ? nullptr : &it->second;
}

std::uint16_t FakeOs::newHandle(std::shared_ptr<Node> node, std::uint8_t access) {
  std::uint16_t number = nextHandle_++;
  Handle handle;
  handle.access = access;
  handle.node = std::move(node);
  handles_[number] = std::move(handle);
  return number;
}

OsResult FakeOs::openFile(std::string_view name, std::uint8_t accessAndSharing) {
  Request request{RequestKind::Open, std::string(name)};
  request.asked = accessAndSharing;
  if (auto fault = begin(request)) return finish(request, *fault);
  auto found = find(name);
  std::uint8_t access = accessAndSharing & 0x07;
  switch (found.status) {
    case Lookup::BadDrive: return finish(request, OsResult::error(dos::kInvalidDrive));
    case Lookup::PathMissing: return finish(request, OsResult::error(dos::kPathNotFound));
    case Lookup::Missing: return finish(request, OsResult::error(dos::kFileNotFound));
    case Lookup::Found: break;
  }
  if (found.node->isDirectory) return finish(request, OsResult::error(dos::kAccessDenied));
  if (found.node->readOnly && access != kAccessRead) {
    return finish(request, OsResult::error(dos::kAccessDenied));
  }
  if (access > kAccessReadWrite) return finish(request, OsResult::error(dos::kInvalidAccessCode));
  if (handleLimit_ && static_cast<int>(handles_.size()) >= *handleLimit_) {
    return finish(request, OsResult::error(dos::kTooManyOpenFiles));
  }
  request.handle = newHandle(found.node, access);
  request.given = request.handle;
  return finish(request, OsResult::ok(request.handle));
}

OsResult FakeOs::createFile(std::string_view name) {
  Request request{RequestKind::Create, std::string(name)};
  if (auto fault = begin(request)) return finish(request, *fault);
  auto found = find(name);
  switch (found.status) {
    case Lookup::BadDrive: return finish(request, OsResult::error(dos::kInvalidDrive));
    case Lookup::PathMissing: return finish(request, OsResult::error(dos::kPathNotFound));
    case Lookup::Missing:
      if (found.key.empty()) return finish(request, OsResult::error(dos::kAccessDenied));
      found.node = std::make_shared<Node>();
      // A created file gets its name in capitals, as on a disk.
      found.node->storedName = upperAscii(found.lastComponent);
      found.node->entryFlushed = false;
      nodes_[found.key] = found.node;
      noteUnflushed(found.node, 0, {}, false);
      break;
    case Lookup::Found:
      if (found.node->isDirectory || found.node->readOnly) {
        return finish(request, OsResult::error(dos::kAccessDenied));
      }
      break;
  }
  if (handleLimit_ && static_cast<int>(handles_.size()) >= *handleLimit_) {
    return finish(request, OsResult::error(dos::kTooManyOpenFiles));
  }
  request.handle = newHandle(found.node, kAccessReadWrite);
  request.given = request.handle;
  return finish(request, OsResult::ok(request.handle));
}

OsResult FakeOs::readFile(std::uint16_t number, std::uint8_t* buffer, std::size_t count) {
  Request request{RequestKind::Read, {}, number, count};
  Handle* handle;
  if (auto stop = beginOnHandle(request, handle)) return finish(request, *stop);
  if (handle->access == kAccessWrite) return finish(request, OsResult::error(dos::kAccessDenied));
  Node& node = *handle->node;
  std::size_t given = 0;
  if (node.isCharDevice) {
    given = std::min(count, node.input.size());
    std::copy_n(node.input.begin(), given, buffer);
    node.input.erase(0, given);
  } else {
    if (handle->pos < node.data.size()) given = std::min(count, node.data.size() - handle->pos);
    if (auto cut = shortReads_.find(kindCounts_[RequestKind::Read]); cut != shortReads_.end()) {
      given = std::min(given, cut->second);
    }
    std::copy_n(node.data.begin() + static_cast<std::ptrdiff_t>(handle->pos), given, buffer);
    handle->pos += given;
  }
  request.given = given;
  return finish(request, OsResult::ok(static_cast<std::uint32_t>(given)));
}

OsResult FakeOs::writeFile(std::uint16_t number, const std::uint8_t* bytes, std::size_t count) {
  Request request{RequestKind::Write, {}, number, count};
  Handle* handle;
  if (auto stop = beginOnHandle(request, handle)) return finish(request, *stop);
  if (handle->access == kAccessRead) return finish(request, OsResult::error(dos::kAccessDenied));
  Node& node = *handle->node;
  if (count == 0) {
    if (!node.isCharDevice) {
      node.data.resize(handle->pos);
      noteUnflushed(handle->node, handle->pos, {}, true);
    }
    return finish(request, OsResult::ok(0));
  }
  std::size_t taken = count;
  auto shortOne = shortWrites_.find(kindCounts_[RequestKind::Write]);
  if (shortOne != shortWrites_.end()) taken = std::min(taken, shortOne->second);
  if (diskRoom_) {
    taken = std::min(taken, *diskRoom_);
    *diskRoom_ -= taken;
  }
  if (node.isCharDevice) {
    node.data.append(reinterpret_cast<const char*>(bytes), taken);
  } else {
    std::string_view put(reinterpret_cast<const char*>(bytes), taken);
    applyChange(node.data, handle->pos, std::string(put), false);
    noteUnflushed(handle->node, handle->pos, put, false);
    handle->pos += taken;
  }
  request.given = taken;
  return finish(request, OsResult::ok(static_cast<std::uint32_t>(taken)));
}

OsResult FakeOs::seekFile(std::uint16_t number, std::int64_t offset, SeekOrigin origin) {
  Request request{RequestKind::Seek, {}, number, static_cast<std::size_t>(offset)};
  Handle* handle;
  if (auto stop = beginOnHandle(request, handle)) return finish(request, *stop);
  if (handle->node->isCharDevice) return finish(request, OsResult::ok(0));
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(handle->pos);
  if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(handle->node->data.size());
  std::int64_t target = base + offset;
  if (target < 0) return finish(request, OsResult::error(dos::kSeekError));
  handle->pos = static_cast<std::size_t>(target);
  request.given = handle->pos;
  return finish(request, OsResult::ok(static_cast<std::uint64_t>(target)));
}

OsResult FakeOs::closeFile(std::uint16_t number) {
  Request request{RequestKind::Close, {}, number};
  if (auto fault = begin(request)) {
    // As on POSIX, a close that fails still gives the handle back.
    handles_.erase(number);
    return finish(request, *fault);
  }
  if (!handles_.erase(number)) return finish(request, OsResult::error(dos::kInvalidHandle));
  return finish(request, OsResult::ok());
}

OsResult FakeOs::deviceInfo(std::uint16_t number) {
  Request request{RequestKind::DeviceInfo, {}, number};
  Handle* handle;
  if (auto stop = beginOnHandle(request, handle)) return finish(request, *stop);
  request.given = handle->node->isCharDevice ? kDeviceInfoCharDevice : 0;
  return finish(request, OsResult::ok(static_cast<std::uint32_t>(request.given)));
}

OsResult FakeOs::setRawTransfer(std::uint16_t number) {
  Request request{RequestKind::RawTransfer, {}, number};
  Handle* handle;
  if (auto stop = beginOnHandle(request, handle)) return finish(request, *stop);
  return finish(request, OsResult::ok());
}

OsResult FakeOs::inputEnded(std::uint16_t number) {
  Request request{RequestKind::InputEnded, {}, number};
  Handle* handle;
  if (auto stop = beginOnHandle(request, handle)) return finish(request, *stop);
  const Node& node = *handle->node;
  bool ended = node.isCharDevice ? node.input.empty() : handle->pos >= node.data.size();
  request.given = ended ? 1 : 0;
  return finish(request, OsResult::ok(ended ? 1 : 0));
}

OsResult FakeOs::flushWrittenFiles() {
  Request request{RequestKind::Flush, {}};
  // None is tried again by a later flush, whatever becomes of this one.
  std::vector<std::shared_ptr<Node>> written;
  written.swap(unflushed_);
  request.asked = written.size();
  if (auto fault = begin(request)) return finish(request, *fault);
  bool shortOne = std::find(shortFlushes_.begin(), shortFlushes_.end(), kindCounts_[RequestKind::Flush]) !=
                  shortFlushes_.end();
  std::size_t withoutRoom = 0;
  for (const auto& node : written) {
    if (shortOne && withoutRoom == 0) {
      ++withoutRoom;  // stays as a power cut would leave it
      continue;
    }
    node->durable = node->data;
    node->sinceFlush.clear();
    node->entryFlushed = true;
  }
  request.given = withoutRoom;
  return finish(request, OsResult::ok(withoutRoom));
}

ClockReading FakeOs::readClock() {
  ++clockReads_;
  return clock_;
}

NameLookup FakeOs::lookUpName(std::string_view name) {
  // Not a request: it opens nothing, so it is neither logged nor failed.
  auto found = find(name);
  NameLookup lookup;
  lookup.path = found.key;
  switch (found.status) {
    case Lookup::BadDrive: lookup.errorCode = dos::kInvalidDrive; break;
    case Lookup::PathMissing: lookup.errorCode = dos::kPathNotFound; break;
    case Lookup::Missing:
      if (found.key.empty()) lookup.writeRefusal = dos::kAccessDenied;
      break;
    case Lookup::Found:
      lookup.exists = true;
      lookup.charDevice = found.node->isCharDevice;
      if (found.node->isDirectory || found.node->readOnly) lookup.writeRefusal = dos::kAccessDenied;
      break;
  }
  return lookup;
}

void FakeOs::clearScreen() { screen_ += kClearMark; }

void FakeOs::writeScreen(std::string_view text) { screen_ += text; }

void FakeOs::screenLineBreak() { screen_ += '\n'; }

void FakeOs::exitProcess(int status) {
  exitStatus_ = status;
  throw Exited{status};
}

}  // namespace skeldarn
