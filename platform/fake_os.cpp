/*
 * Keeps a file system in memory as a tree of shared nodes under root_ and answers file requests
 * against it with error codes from dos. A name given to an open or create goes through
 * resolveName, which questions the tree through Tree, and the resulting host path goes through
 * walkFrom, which follows links and reports where it ended. A successful open puts a Handle in
 * handles_, and reads, writes and seeks then work by its number on the node it holds. Resolved
 * paths are kept in resolved_, so a create after an open that found nothing need not resolve
 * again. The add functions build the tree directly, and the inspection functions read it back
 * without opening anything.
 */
#include "platform/fake_os.h"

#include <algorithm>
#include <functional>

#include "platform/name_rules.h"

namespace skeldarn {

// A walk moves along raw Node pointers but hands out shared ones through shared_from_this, so
// every node has to be made by make_shared. Handles share ownership: a node taken out of its
// directory lives on until its last handle is closed.
struct FakeOs::Node : std::enable_shared_from_this<FakeOs::Node> {
  enum class Kind { File, Directory, CharDevice, Link } kind = Kind::File;
  bool readOnly = false;
  // Only Tree::list heeds this. A walk still passes through an unlistable directory to an entry
  // whose name is known.
  bool listable = true;
  std::string data;    // file contents; what a character device was sent
  std::string input;   // what a character device still has to give
  std::string target;  // where a link points
  // A directory's entries, in byte order; its parent (the root's is none).
  std::map<std::string, std::shared_ptr<Node>> entries;
  // A plain pointer, as the parent's entries already own this node and a shared pointer back would
  // form a cycle that is never freed.
  Node* parent = nullptr;

  bool isCharDevice() const { return kind == Kind::CharDevice; }
};

// Each open has its own position and access but shares the node, so what one handle writes another
// handle on the same file reads at once.
struct FakeOs::Handle {
  std::shared_ptr<Node> node;
  FileAccess access = FileAccess::Read;
  std::size_t pos = 0;
  // A move to the end itself sends the writes to the end as each finds it.
  bool appending = false;
};

// Where a walk of a host path ends.
struct FakeOs::Walk {
  // The default matters: a Walk made empty already says that nothing was found, which openFile,
  // walkName and walkFrom rely on.
  enum Status { Found, NoEntry, NotDirectory, Loop } status = NoEntry;
  // Found: the entry. NoEntry of the last component: the directory it would
  // be made in and its name (the end of a dangling link, too).
  std::shared_ptr<Node> node;
  // Null together with NoEntry means that a directory on the way is missing, so createFile has no
  // place to make the file.
  Node* directory = nullptr;
  std::string name;
};

// The two questions of the name policy, asked of the tree in memory.
class FakeOs::Tree : public FileTree {
 public:
  explicit Tree(FakeOs& os) : os_(os) {}

  EntryInfo lookUp(const std::string& path) override {
    // The first walk stops at a link in the last place so that it can be told from its target. The
    // second follows it, to tell a link to nothing (DanglingLink) from one whose way is blocked or
    // circular (BrokenLink).
    Walk entry = os_.walk(path, false);
    if (entry.status == Walk::NoEntry) return {};
    if (entry.status != Walk::Found) return {EntryKind::Unreachable, dos::kPathNotFound};
    if (entry.node->kind == Node::Kind::Link) {
      entry = os_.walk(path, true);
      if (entry.status == Walk::NoEntry) return {EntryKind::DanglingLink, 0};
      if (entry.status != Walk::Found) return {EntryKind::BrokenLink, dos::kPathNotFound};
    }
    return {entry.node->kind == Node::Kind::Directory ? EntryKind::Directory : EntryKind::File, 0};
  }

  // What an open for `access` meets where the name policy led it: 0 when
  // it reaches an entry it may open. The one answer of openFile and
  // lookUpName.
  static std::uint16_t refusalAt(const ResolvedName& resolved, const Walk& found, FileAccess access) {
    if (resolved.errorCode) return resolved.errorCode;
    // The order of the tests matters: node is set only for Found, so both failing kinds of walk
    // have to be gone before it is looked at.
    if (!resolved.exists || found.status == Walk::NoEntry) return dos::kFileNotFound;
    if (found.status != Walk::Found) return dos::kPathNotFound;
    if (found.node->kind == Node::Kind::Directory) return dos::kAccessDenied;
    if (found.node->readOnly && access != FileAccess::Read) return dos::kAccessDenied;
    return 0;
  }

  std::uint16_t list(const std::string& directory, const std::function<void(std::string_view)>& each) override {
    Walk found = os_.walk(directory, true);
    if (found.status == Walk::NoEntry) return dos::kFileNotFound;
    if (found.status != Walk::Found || found.node->kind != Node::Kind::Directory) return dos::kPathNotFound;
    if (!found.node->listable) return dos::kAccessDenied;
    // Counted only once the listing is certain to be given; a refused one leaves listings_ as it
    // was.
    ++os_.listings_;
    for (const auto& [name, node] : found.node->entries) each(name);
    return 0;
  }

 private:
  FakeOs& os_;
};

namespace {

// A host path's components; only '/' separates there.
std::vector<std::string> hostComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  // Empty components vanish: "/a//b" gives "a" and "b". Running while from equals the size is
  // harmless, as find then yields the size and nothing is added; from then moves past it and ends
  // the loop.
  while (from <= path.size()) {
    std::size_t to = std::min(path.find('/', from), path.size());
    if (to > from) parts.emplace_back(path.substr(from, to - from));
    from = to + 1;
  }
  return parts;
}

// As many links as Linux follows in one walk before it calls it a loop.
constexpr int kMostLinks = 40;

}  // namespace

FakeOs::FakeOs() : root_(std::make_shared<Node>()) { root_->kind = Node::Kind::Directory; }

// Defined here because destroying handles_ needs Handle to be a complete type.
FakeOs::~FakeOs() = default;

FakeOs::Walk FakeOs::walk(const std::string& path, bool followLast) const {
  int links = 0;
  return walkFrom(root_.get(), path, followLast, links);
}

// Takes one component per round, with directory as the place reached so far. A link is resolved by
// a nested call that starts in the directory holding the link, and links counts across all nested
// calls, so circular links end too.
FakeOs::Walk FakeOs::walkFrom(Node* start, const std::string& path, bool followLast, int& links) const {
  const std::vector<std::string> parts = hostComponents(path);
  Node* directory = !path.empty() && path[0] == '/' ? root_.get() : start;
  Walk result;
  result.status = Walk::Found;
  // The answer for a path with no components or one ending in "." or "..": the directory itself,
  // with neither parent nor name filled in.
  result.node = directory->shared_from_this();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string& part = parts[i];
    Walk at;
    // Checked at the start of a round because the component before may have led to a file: with a
    // file "a", "a/b" ends here, while "a" alone is found.
    if (directory->kind != Node::Kind::Directory) {
      at.status = Walk::NotDirectory;
      return at;
    }
    if (part == "." || part == "..") {
      // At the root ".." stays where it is. After a followed link it leads to the parent of the
      // link's target, not of the link.
      if (part == ".." && directory->parent) directory = directory->parent;
      result.node = directory->shared_from_this();
      continue;
    }
    auto entry = directory->entries.find(part);
    if (entry == directory->entries.end()) {
      // Only a missing last component can be created, so only then are the directory and name
      // told. With "a/b" and no "a", both stay empty.
      if (last) {
        at.directory = directory;
        at.name = part;
      }
      return at;
    }
    std::shared_ptr<Node> next = entry->second;
    if (next->kind == Node::Kind::Link && (!last || followLast)) {
      // The count goes up before the test, so 40 links are followed and the 41st ends the walk. A
      // link to itself gets here after 40 nested calls.
      if (++links > kMostLinks) {
        at.status = Walk::Loop;
        return at;
      }
      Walk target = walkFrom(directory, next->target, true, links);
      if (last || target.status != Walk::Found) {
        // The nested walk may report where its own last component could be made, but more
        // components follow here. Left in place, that directory would let createFile make a file
        // under the link's target name instead of refusing the path.
        if (!last) target.directory = nullptr;
        return target;
      }
      next = target.node;
    }
    if (last) {
      at.status = Walk::Found;
      at.node = next;
      at.directory = directory;
      at.name = part;
      return at;
    }
    directory = next.get();
    result.node = next;
  }
  return result;
}

FakeOs::Walk FakeOs::walkName(std::string_view name, bool followLast) {
  Tree tree(*this);
  ResolvedName resolved = resolveName(name, tree);
  if (resolved.errorCode || !resolved.exists) return {};
  return walk(resolved.path, followLast);
}

std::shared_ptr<FakeOs::Node> FakeOs::find(std::string_view name) {
  Walk found = walkName(name, true);
  return found.status == Walk::Found ? found.node : nullptr;
}

// Walks the first count parts by exact name, without the name policy and without following links,
// and makes each missing one. For parts A, B, C and a count of 2 it returns B inside A.
FakeOs::Node& FakeOs::directoryAt(const std::vector<std::string>& parts, std::size_t count) {
  Node* directory = root_.get();
  for (std::size_t i = 0; i < count; ++i) {
    auto& entry = directory->entries[parts[i]];
    if (!entry) {
      entry = std::make_shared<Node>();
      entry->kind = Node::Kind::Directory;
      entry->parent = directory;
    }
    directory = entry.get();
  }
  return *directory;
}

FakeOs::Node& FakeOs::addEntry(std::string_view path) {
  const std::vector<std::string> parts = nameComponents(path);
  Node& directory = directoryAt(parts, parts.size() - 1);
  auto& entry = directory.entries[parts.back()];
  // An entry already there keeps its node, so handles open on it see the new contents and its
  // read-only mark stays.
  if (!entry) entry = std::make_shared<Node>();
  return *entry;
}

void FakeOs::addDirectory(std::string_view path) {
  const std::vector<std::string> parts = nameComponents(path);
  directoryAt(parts, parts.size());
}

void FakeOs::addFile(std::string_view path, std::string_view contents) {
  // addEntry needs a last component to name the entry, so a path without one adds nothing.
  if (nameComponents(path).empty()) return;
  Node& node = addEntry(path);
  node.data.assign(contents);
}

void FakeOs::addCharDevice(std::string_view path, std::string_view input) {
  Node& node = addEntry(path);
  node.kind = Node::Kind::CharDevice;
  node.input.assign(input);
}

void FakeOs::addLink(std::string_view path, std::string_view target) {
  Node& node = addEntry(path);
  node.kind = Node::Kind::Link;
  node.target.assign(target);
}

void FakeOs::setReadOnly(std::string_view path, bool readOnly) {
  if (auto node = find(path)) node->readOnly = readOnly;
}

void FakeOs::remove(std::string_view path) {
  Walk found = walkName(path, false);
  // The walk does not follow a last link, so the link goes and its target stays. The root has no
  // directory holding it and is left alone.
  if (found.status == Walk::Found && found.directory) found.directory->entries.erase(found.name);
}

void FakeOs::cutFile(std::string_view path, std::size_t length) {
  std::shared_ptr<Node> node = find(path);
  // Only ever shortens. Open handles keep their positions, which may then lie past the new end.
  if (!node || node->kind != Node::Kind::File || node->data.size() <= length) return;
  node->data.resize(length);
}

void FakeOs::forbidListing(std::string_view path) {
  if (auto node = find(path)) node->listable = false;
}

bool FakeOs::exists(std::string_view path) { return find(path) != nullptr; }

bool FakeOs::isDirectory(std::string_view path) {
  auto node = find(path);
  return node && node->kind == Node::Kind::Directory;
}

std::string FakeOs::contents(std::string_view path) {
  auto node = find(path);
  // A missing entry gives the same empty text as an empty file; exists tells them apart. For a
  // character device this is what was written to it, not its input.
  return node ? node->data : std::string();
}

void FakeOs::visitEntries(const std::function<void(const std::string&, const Node&)>& each) const {
  // Depth first, each directory before its entries, with paths that lack a leading '/'. Links are
  // reported but not entered, so circular ones cannot keep it going. It is a std::function so that
  // it can call itself.
  std::function<void(const Node&, const std::string&)> visit = [&](const Node& directory, const std::string& prefix) {
    for (const auto& [name, node] : directory.entries) {
      each(prefix + name, *node);
      if (node->kind == Node::Kind::Directory) visit(*node, prefix + name + "/");
    }
  };
  visit(*root_, "");
}

std::map<std::string, std::string> FakeOs::folder() const {
  std::map<std::string, std::string> found;
  visitEntries([&](const std::string& path, const Node& node) {
    switch (node.kind) {
      case Node::Kind::Directory: found[path] = "<dir>"; break;
      case Node::Kind::Link: found[path] = "-> " + node.target; break;
      case Node::Kind::File:
      case Node::Kind::CharDevice: found[path] = node.data; break;
    }
  });
  return found;
}

std::string FakeOs::diskFileOf(std::uint16_t number) const {
  auto handle = handles_.find(number);
  if (handle == handles_.end() || handle->second.node->kind != Node::Kind::File) return {};
  std::string found;
  visitEntries([&](const std::string& path, const Node& node) {
    // The handle knows no path, so the file is found by the identity of its node. One removed
    // while open is no longer in the tree and gives an empty path.
    if (&node == handle->second.node.get()) found = path;
  });
  return found;
}

std::optional<std::string_view> FakeOs::diskFileContents(const std::string& path) const {
  Walk found = walk(path, false);
  if (found.status != Walk::Found || found.node->kind != Node::Kind::File) return std::nullopt;
  // A view into the node's own data, good only until the file is changed or freed.
  return std::string_view(found.node->data);
}

std::vector<std::string> FakeOs::diskFiles() const {
  std::vector<std::string> paths;
  visitEntries([&](const std::string& path, const Node& node) {
    if (node.kind == Node::Kind::File) paths.push_back(path);
  });
  // Visiting order is not path order: directory "A" comes before "A.TXT", so "A/X" is visited
  // first, yet '.' sorts before '/' and "A.TXT" belongs ahead of it.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string FakeOs::storedName(std::string_view path) {
  Walk found = walkName(path, true);
  return found.status == Walk::Found ? found.name : std::string();
}

FakeOs::Handle* FakeOs::handleFor(std::uint16_t number) {
  auto it = handles_.find(number);
  return it == handles_.end() ? nullptr : &it->second;
}

std::uint16_t FakeOs::newHandle(std::shared_ptr<Node> node, FileAccess access) {
  std::uint16_t number = nextHandle_++;
  Handle handle;
  handle.access = access;
  handle.node = std::move(node);
  handles_[number] = std::move(handle);
  return number;
}

OpenedFile FakeOs::openFile(std::string_view name, FileAccess access) {
  Walk found;
  ResolvedName resolved;
  if (const std::string* known = resolved_.find(name)) {
    // A kept path is walked again, since the tree may have changed. If it no longer leads to an
    // entry it is forgotten and the name resolved afresh below, which is also the way of a name
    // not kept.
    found = walk(*known, true);
    if (found.status == Walk::Found) {
      resolved = ResolvedName{0, true, *known};
    } else {
      resolved_.forget(name);
    }
  }
  if (found.status != Walk::Found) {
    Tree tree(*this);
    resolved = resolveName(name, tree);
    // Kept when missing too: the create that follows makes it there.
    if (!resolved.errorCode) resolved_.keep(name, resolved.path);
    found = walk(resolved.path, true);
  }
  if (std::uint16_t refused = Tree::refusalAt(resolved, found, access)) return OsResult::error(refused);
  return OpenedFile(OsResult::ok(newHandle(found.node, access)), found.node->isCharDevice());
}

OpenedFile FakeOs::createFile(std::string_view name) {
  // The open that found it missing has just resolved it.
  const std::string* known = resolved_.find(name);
  std::string path = known ? *known : std::string();
  if (!known) {
    Tree tree(*this);
    ResolvedName resolved = resolveName(name, tree);
    if (resolved.errorCode) return OsResult::error(resolved.errorCode);
    path = resolved.path;
    resolved_.keep(name, path);
  }
  Walk found = walk(path, true);
  switch (found.status) {
    case Walk::NotDirectory:
    case Walk::Loop: return OsResult::error(dos::kPathNotFound);
    case Walk::NoEntry: {
      if (!found.directory) return OsResult::error(dos::kPathNotFound);
      // Made under the name resolved (in capitals when it was new), or the
      // one a dangling link points to.
      auto made = std::make_shared<Node>();
      found.directory->entries[found.name] = made;
      found.node = made;
      break;
    }
    case Walk::Found:
      if (found.node->kind == Node::Kind::Directory || found.node->readOnly) {
        return OsResult::error(dos::kAccessDenied);
      }
      break;
  }
  // Read before the next line moves the node into the handle and leaves found.node empty.
  const bool charDevice = found.node->isCharDevice();
  return OpenedFile(OsResult::ok(newHandle(std::move(found.node), FileAccess::ReadWrite)), charDevice);
}

OsResult FakeOs::readFile(std::uint16_t number, std::uint8_t* buffer, std::size_t count) {
  Handle* handle = handleFor(number);
  if (!handle) return OsResult::error(dos::kInvalidHandle);
  if (handle->access == FileAccess::Write) return OsResult::error(dos::kAccessDenied);
  Node& node = *handle->node;
  std::size_t given = 0;
  if (node.isCharDevice()) {
    given = std::min(count, node.input.size());
    std::copy_n(node.input.begin(), given, buffer);
    node.input.erase(0, given);
  } else {
    // The test comes first because the subtraction is unsigned and would wrap when the position
    // lies past the end. With 10 bytes, position 8 and a count of 5, 2 bytes are given; at the end
    // it is a success of 0 bytes.
    if (handle->pos < node.data.size()) given = std::min(count, node.data.size() - handle->pos);
    std::copy_n(node.data.begin() + static_cast<std::ptrdiff_t>(handle->pos), given, buffer);
    handle->pos += given;
  }
  return OsResult::ok(static_cast<std::uint32_t>(given));
}

OsResult FakeOs::writeFile(std::uint16_t number, const std::uint8_t* bytes, std::size_t count) {
  Handle* handle = handleFor(number);
  if (!handle) return OsResult::error(dos::kInvalidHandle);
  if (handle->access == FileAccess::Read) return OsResult::error(dos::kAccessDenied);
  Node& node = *handle->node;
  if (count == 0) {
    // A write of no bytes sets the file's length to the position: it cuts what lies beyond, or
    // fills up with zeros when the position is past the end.
    if (!node.isCharDevice()) node.data.resize(handle->pos);
    return OsResult::ok(0);
  }
  if (node.isCharDevice()) {
    node.data.append(reinterpret_cast<const char*>(bytes), count);
  } else {
    if (handle->appending) handle->pos = node.data.size();
    // A position past the end leaves a gap of zeros: 2 bytes written at 10 into a file of 4 make
    // it 12 long, with 4 to 9 zero.
    if (node.data.size() < handle->pos + count) node.data.resize(handle->pos + count, '\0');
    std::copy_n(bytes, count, node.data.begin() + static_cast<std::ptrdiff_t>(handle->pos));
    handle->pos += count;
  }
  return OsResult::ok(static_cast<std::uint32_t>(count));
}

OsResult FakeOs::seekFile(std::uint16_t number, std::int64_t offset, SeekOrigin origin) {
  Handle* handle = handleFor(number);
  if (!handle) return OsResult::error(dos::kInvalidHandle);
  if (handle->node->isCharDevice()) return OsResult::ok(0);
  std::int64_t base = 0;
  if (origin == SeekOrigin::Current) base = static_cast<std::int64_t>(handle->pos);
  if (origin == SeekOrigin::End) base = static_cast<std::int64_t>(handle->node->data.size());
  std::int64_t target = base + offset;
  // Refused before anything is stored, so a failed seek leaves the position alone. A target past
  // the end is allowed, and the file grows only when written.
  if (target < 0) return OsResult::error(dos::kSeekError);
  handle->pos = static_cast<std::size_t>(target);
  // Any other seek ends appending, even one that lands on the end by count.
  handle->appending = origin == SeekOrigin::End && offset == 0;
  return OsResult::ok(static_cast<std::uint64_t>(target));
}

OsResult FakeOs::closeFile(std::uint16_t number) {
  if (!handles_.erase(number)) return OsResult::error(dos::kInvalidHandle);
  return OsResult::ok();
}

OsResult FakeOs::inputEnded(std::uint16_t number) {
  Handle* handle = handleFor(number);
  if (!handle) return OsResult::error(dos::kInvalidHandle);
  const Node& node = *handle->node;
  bool ended = node.isCharDevice() ? node.input.empty() : handle->pos >= node.data.size();
  return OsResult::ok(ended ? 1 : 0);
}

// Memory keeps every write: nothing is left to put down.
OsResult FakeOs::flushWrittenFiles() { return OsResult::ok(0); }

ClockReading FakeOs::readClock() {
  ++clockReads_;
  return clock_;
}

NameLookup FakeOs::lookUpName(std::string_view name) {
  // Not a request: it opens nothing, so it is neither logged nor failed.
  Tree tree(*this);
  ResolvedName resolved = resolveName(name, tree);
  NameLookup lookup;
  lookup.errorCode = resolved.errorCode;
  lookup.path = resolved.path;
  if (!resolved.errorCode) {
    // Where the open goes, and what it meets there in each access.
    Walk found = walk(resolved.path, true);
    const std::uint16_t reading = Tree::refusalAt(resolved, found, FileAccess::Read);
    if (reading == dos::kFileNotFound) {
      // The create that follows makes it, in a directory that is there.
      if (!found.directory) lookup.writeRefusal = dos::kPathNotFound;
    } else if (reading == dos::kPathNotFound) {
      lookup.errorCode = reading;
    } else {
      lookup.exists = true;
      lookup.charDevice = found.node->kind == Node::Kind::CharDevice;
      lookup.readRefusal = reading;
      // Asked again for writing, as a read-only file may be read but refuses this access.
      lookup.writeRefusal = Tree::refusalAt(resolved, found, FileAccess::ReadWrite);
      lookup.otherSpellings = otherSpellingsOf(resolved.path, tree);
    }
  }
  // Applied last so that it can override any part of the answer, and looked up by the name as
  // given, not by the resolved path.
  if (auto change = lookUpChanges_.find(name); change != lookUpChanges_.end()) change->second(lookup);
  return lookup;
}

void FakeOs::changeLookUp(std::string_view name, std::function<void(NameLookup&)> change) {
  lookUpChanges_.insert_or_assign(std::string(name), std::move(change));
}

void FakeOs::clearScreen() { screen_ += kClearMark; }

void FakeOs::writeScreen(std::string_view text) { screen_ += text; }

void FakeOs::screenLineBreak() { screen_ += '\n'; }

void FakeOs::exitProcess(int status) {
  exitStatus_ = status;
  // Thrown so that the caller never gets control back, as after a real exit, while the process
  // goes on and can look at exitStatus_.
  throw Exited{status};
}

}  // namespace skeldarn
