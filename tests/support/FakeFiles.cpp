/*
 * Keeps an in-memory file system that separates what the program sees now from what would survive
 * a power cut. Key folds paths to case-insensitive keys, and names_ maps each key to a node in
 * nodes_, so several names can share one file while links_ counts them. Name changes wait in
 * uncommitted_ until commit, flushNode or a written-through rename copies them into committed_,
 * and node bytes stay dirty until flushed. afterPowerCut builds a new FakeFiles from committed
 * names and flushed bytes only. Open handles, held_ entries and configured faults make calls fail
 * as the system would, and most calls append to log_.
 */
#include "FakeFiles.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kvr::fake {

std::string FakeFiles::Key(const std::string& path) {
  std::string key = path;
  // The long-path prefix names the same file.
  if (key.rfind("\\\\?\\UNC\\", 0) == 0) {
    // The UNC prefix is 8 characters; substr(7) keeps its last backslash, and one more is
    // prepended, giving \\server\share.
    key = "\\" + key.substr(7);
  } else if (key.rfind("\\\\?\\", 0) == 0) {
    key = key.substr(4);
  }
  for (char& c : key) {
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

std::string FakeFiles::Parent(const std::string& path) {
  const std::string key = Key(path);
  const std::size_t slash = key.rfind('\\');
  // A key with no backslash, such as c:, has an empty parent, which folderExists accepts.
  return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

// Registers the folder and each ancestor: c:\a\b adds c:\a\b, c:\a and c:.
void FakeFiles::addFolder(const std::string& path) {
  std::string key = Key(path);
  while (!key.empty()) {
    folders_.insert(key);
    const std::size_t slash = key.rfind('\\');
    if (slash == std::string::npos) break;
    key = key.substr(0, slash);
  }
}

bool FakeFiles::folderExists(const std::string& path) const {
  return path.empty() || folders_.count(Key(path)) > 0;
}

const FakeFiles::Node* FakeFiles::findNode(const std::string& key) const {
  auto it = names_.find(key);
  return it == names_.end() ? nullptr : &nodes_.at(it->second.node);
}

bool FakeFiles::blocked(const std::string& key) const {
  // A write or exclusive open is refused by any hold, and by any handle of this seam whatever its
  // sharing.
  if (held_.count(key)) return true;
  const Node* n = findNode(key);
  return n && n->openCount > 0;
}

bool FakeFiles::readBlocked(const std::string& key) const {
  // A shared read is refused by a hold lacking kShareRead, or by any open handle that is not
  // itself a shared read; openCount counts every handle, sharedReaders only the shared reads among
  // them.
  if (const auto hold = held_.find(key); hold != held_.end() && !(hold->second & kShareRead))
    return true;
  const Node* n = findNode(key);
  return n && n->openCount > n->sharedReaders;
}

// Rebinds key, keeping links_ per node and recording key in touched_ for both the old and the new
// node, so flushing either node commits this name. nullopt removes the name. uncommitted_ is left
// to setName and dropName.
void FakeFiles::assignName(const std::string& key, std::optional<Name> name) {
  const auto old = names_.find(key);
  if (old != names_.end()) {
    --links_[old->second.node];
    touched_[old->second.node].insert(key);
  }
  if (name) {
    ++links_[name->node];
    touched_[name->node].insert(key);
    names_[key] = std::move(*name);
  } else if (old != names_.end()) {
    names_.erase(old);
  }
}

void FakeFiles::setName(const std::string& key, Name name) {
  assignName(key, std::move(name));
  uncommitted_.insert(key);
}

void FakeFiles::dropName(const std::string& key) {
  assignName(key, std::nullopt);
  uncommitted_.insert(key);
}

void FakeFiles::commit(const std::function<bool(const std::string& key)>& covered) {
  // Copies each pending name that covered accepts (every one when covered is empty) into
  // committed_, or erases it there if the name is now gone; names it rejects stay pending.
  for (auto it = uncommitted_.begin(); it != uncommitted_.end();) {
    const std::string& key = *it;
    if (covered && !covered(key)) {
      ++it;
      continue;
    }
    const auto now = names_.find(key);
    if (now != names_.end()) {
      committed_[key] = now->second;
    } else {
      committed_.erase(key);
    }
    it = uncommitted_.erase(it);
  }
}

std::string FakeFiles::VolumeOf(const std::string& key) {
  // For a UNC key returns \\server\share, otherwise the text before the first backslash, such as
  // c:. Example: \\srv\sh\a gives \\srv\sh; with no share part the whole key is returned.
  if (key.rfind("\\\\", 0) == 0) {
    const std::size_t server = key.find('\\', 2);
    const std::size_t share = server == std::string::npos ? server : key.find('\\', server + 1);
    return key.substr(0, share);
  }
  return key.substr(0, key.find('\\'));
}

void FakeFiles::changed() {
  // Counts every mutation and calls onChange_ when one is set.
  ++changes_;
  if (onChange_) onChange_();
}

int FakeFiles::newNode(FakeFile file, bool onDisk) {
  Node n;
  n.file = std::move(file);
  // A file put on disk starts with flushed equal to its bytes; any other file starts dirty, so a
  // power cut before a flush zeroes it.
  if (onDisk) {
    n.flushed = n.file.bytes;
  } else {
    n.dirty = true;
  }
  nodes_[nextNode_] = std::move(n);
  // Node numbers come from nextNode_ and are never reused.
  return nextNode_++;
}

void FakeFiles::flushNode(int node) {
  Node& n = nodes_.at(node);
  n.flushed = n.file.bytes;
  n.dirty = false;
  // Flushing a file also puts its own names on disk: the ones it has, and the
  // ones it left.
  const auto touched = touched_.find(node);
  if (touched == touched_.end()) return;
  for (const std::string& key : touched->second) {
    // Names committed by other means are skipped, since erase returns 0 for them.
    if (!uncommitted_.erase(key)) continue;
    const auto now = names_.find(key);
    if (now != names_.end()) {
      committed_[key] = now->second;
    } else {
      committed_.erase(key);
    }
  }
  // Once flushed, touched names are forgotten, so the next flush of this node commits only later
  // changes.
  touched_.erase(touched);
}

void FakeFiles::put(const std::string& path, const std::string& bytes, FileTimes times,
                    std::uint32_t attributes) {
  addFolder(Parent(path));
  const std::string key = Key(path);
  assignName(key, Name{path, newNode(FakeFile{bytes, times, attributes, {}}, true)});
  // put bypasses pending state: the node is already flushed and its name committed at once.
  committed_[key] = names_[key];
}

void FakeFiles::putLink(const std::string& path) {
  put(path, "-> elsewhere", {}, kAttributeReparsePoint);
}

void FakeFiles::putHardLink(const std::string& path, const std::string& existing) {
  addFolder(Parent(path));
  const std::string key = Key(path);
  // Shares the existing name's node, raising its link count; names_.at throws if existing has no
  // name.
  assignName(key, Name{path, names_.at(Key(existing)).node});
  committed_[key] = names_[key];
}

void FakeFiles::setSecurity(const std::string& path, const std::string& security) {
  node(Key(path)).file.security = security;
}

int FakeFiles::linkCount(int node) const {
  const auto count = links_.find(node);
  return count == links_.end() ? 0 : count->second;
}

int FakeFiles::openHandles() const {
  return openNow_;
}

bool FakeFiles::exists(const std::string& path) const {
  return names_.count(Key(path)) > 0;
}

const FakeFile& FakeFiles::at(const std::string& path) const {
  const Node* n = findNode(Key(path));
  if (!n) throw std::runtime_error("fake: no file " + path);
  return n->file;
}

std::optional<FakeFile> FakeFiles::find(const std::string& path) const {
  const Node* n = findNode(Key(path));
  if (!n) return std::nullopt;
  return n->file;
}

std::vector<std::string> FakeFiles::list() const {
  std::vector<std::string> out;
  // Names keep the spelling they were given, not the folded key.
  for (const auto& [key, name] : names_) out.push_back(name.spelled);
  return out;
}

// Rebuilds from committed_ only: pending names vanish or revert, a dirty node's bytes become zeros
// of its current length, and a clean node keeps its flushed bytes. Only folders, private folders
// and restart moves are copied besides; open handles, holds and faults are not.
FakeFiles FakeFiles::afterPowerCut() const {
  FakeFiles disk;
  disk.folders_ = folders_;
  disk.private_ = private_;
  std::map<int, int> same;  // a file's names stay one file's
  for (const auto& [key, name] : committed_) {
    const Node& n = nodes_.at(name.node);
    FakeFile file = n.file;
    file.bytes = n.dirty ? std::string(n.file.bytes.size(), '\0') : n.flushed;
    // Each old node is copied once, when its first committed name is met.
    if (!same.count(name.node)) same[name.node] = disk.newNode(file, true);
    disk.assignName(key, Name{name.spelled, same[name.node]});
  }
  // Everything on the rebuilt disk counts as committed.
  disk.committed_ = disk.names_;
  disk.restartMoves_ = restartMoves_;
  return disk;
}

std::optional<std::string> FakeFiles::readAll(const std::string& path) const {
  const std::string key = Key(path);
  const Node* n = findNode(key);
  // The profile functions read with sharing: refused only by a handle that
  // shares nothing.
  if (!n || readBlocked(key)) return std::nullopt;
  return n->file.bytes;
}

// An existing file is overwritten in place, on the same node so its other names see the new bytes,
// and marked dirty; its times and attributes are kept. A new name gets a dirty node and stays
// pending.
Result<void> FakeFiles::writeAll(const std::string& path, const std::string& bytes) {
  const std::string key = Key(path);
  if (!folderExists(Parent(path))) return Failure(error::kPathNotFound);
  if (blocked(key)) return Failure(error::kSharingViolation);
  if (names_.count(key)) {
    Node& n = node(key);
    if (n.file.attributes & kAttributeReadOnly) return Failure(error::kAccessDenied);
    n.file.bytes = bytes;
    n.dirty = true;
  } else {
    setName(key, Name{path, newNode(FakeFile{bytes, {}, kAttributeNormal, {}}, false)});
  }
  changed();
  return {};
}

namespace {

// Whether `name` matches `pattern` (`*` any run, `?` any one character),
// ASCII letters compared without case.
bool Matches(const char* pattern, const char* name) {
  const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  if (*pattern == '\0') return *name == '\0';
  // A '*' first tries matching nothing, then consumes one name character and retries. Example:
  // *.ini matches a.INI.
  if (*pattern == '*') return Matches(pattern + 1, name) || (*name && Matches(pattern, name + 1));
  if (*name == '\0') return false;
  return (*pattern == '?' || fold(*pattern) == fold(*name)) && Matches(pattern + 1, name + 1);
}

}  // namespace

// Lists only direct children: a name counts when the Parent of its key equals the folder's key,
// and the leaf keeps its original spelling. Folders themselves are never listed.
Result<std::vector<std::string>> FakeFiles::namesIn(const char* folder, const char* pattern) {
  log_.push_back(std::string("namesIn ") + folder + " " + pattern);
  if (!folderExists(folder)) return Failure(error::kPathNotFound);
  const std::string key = Key(folder);
  std::vector<std::string> names;
  for (const auto& [path, name] : names_) {
    if (Parent(path) != key) continue;
    const std::string leaf = name.spelled.substr(name.spelled.rfind('\\') + 1);
    if (Matches(pattern, leaf.c_str())) names.push_back(leaf);
  }
  return names;
}

Result<std::uint32_t> FakeFiles::attributes(const char* path) {
  log_.push_back(std::string("attributes ") + path);
  const std::string key = Key(path);
  // A configured fault for this key wins over whatever exists there.
  if (auto fault = attributeFaults_.find(key); fault != attributeFaults_.end()) {
    return Failure(fault->second);
  }
  if (const Node* n = findNode(key)) return n->file.attributes;
  if (folders_.count(key)) return kAttributeDirectory;
  // A missing file inside an existing folder is kFileNotFound; a missing folder is kPathNotFound.
  return Failure(folderExists(Parent(path)) ? error::kFileNotFound : error::kPathNotFound);
}

Result<void> FakeFiles::setAttributes(const char* path, std::uint32_t attributes) {
  log_.push_back(std::string("setAttributes ") + path);
  const std::string key = Key(path);
  if (!names_.count(key)) return Failure(error::kFileNotFound);
  // Zero is stored as kAttributeNormal.
  node(key).file.attributes = attributes == 0 ? kAttributeNormal : attributes;
  changed();
  return {};
}

Result<void> FakeFiles::setTimes(const char* path, const FileTimes& times) {
  log_.push_back(std::string("setTimes ") + path);
  const std::string key = Key(path);
  if (!names_.count(key)) return Failure(error::kFileNotFound);
  node(key).file.times = times;
  changed();
  return {};
}

// For exactly its lifetime the handle counts in its node's openCount, in openNow_ and, when
// shared, in sharedReaders; blocked and readBlocked consult these counts.
class FakeReadable : public ReadableFile {
 public:
  FakeReadable(FakeFiles& files, int node, std::string key, bool shared)
      : files_(files), node_(node), key_(std::move(key)), shared_(shared) {
    files_.nodes_.at(node_).openCount++;
    ++files_.openNow_;
    if (shared_) files_.nodes_.at(node_).sharedReaders++;
  }
  ~FakeReadable() override {
    files_.nodes_.at(node_).openCount--;
    --files_.openNow_;
    if (shared_) files_.nodes_.at(node_).sharedReaders--;
  }
  Result<std::size_t> read(void* buffer, std::size_t size) override {
    const std::string& bytes = files_.nodes_.at(node_).file.bytes;
    auto fault = files_.readFaults_.find(key_);
    // A read fault at offset F fails any read whose range passes F while the position is still
    // inside the file. Example: F 10, position 8, size 4 fails; position 0, size 10 succeeds.
    if (fault != files_.readFaults_.end() && position_ + size > fault->second &&
        position_ < bytes.size()) {
      return Failure(error::kReadFault);
    }
    // Reading at or past the end returns 0 bytes rather than failing.
    const std::size_t n = std::min(size, bytes.size() - std::min(position_, bytes.size()));
    std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    return n;
  }
  Result<FileTimes> times() override { return files_.nodes_.at(node_).file.times; }
  Result<std::uint64_t> size() override { return files_.nodes_.at(node_).file.bytes.size(); }

 private:
  FakeFiles& files_;
  int node_;
  std::string key_;
  bool shared_;
  std::size_t position_ = 0;
};

class FakeWritable : public WritableFile {
 public:
  FakeWritable(FakeFiles& files, int node, std::string key, std::optional<std::size_t> limit)
      : files_(files), node_(node), key_(std::move(key)), limit_(limit) {
    files_.nodes_.at(node_).openCount++;
    // Unlike a readable handle, a writable one also raises mostOpen_, the peak of openNow_.
    files_.mostOpen_ = std::max(files_.mostOpen_, ++files_.openNow_);
  }
  ~FakeWritable() override {
    files_.nodes_.at(node_).openCount--;
    --files_.openNow_;
    // A discarded handle drops its name on close, but only while that name still points at this
    // node, so a name taken over by a move or another file survives.
    if (discarded_) {
      auto it = files_.names_.find(key_);
      if (it != files_.names_.end() && it->second.node == node_) {
        files_.dropName(key_);
        files_.changed();
      }
    }
  }
  Result<void> write(const void* data, std::size_t size) override {
    FakeFiles::Node& n = files_.nodes_.at(node_);
    std::size_t take = size;
    // With a limit, a write that would exceed it stores what fits and then fails with kDiskFull.
    // Example: limit 100, 90 written, a 20-byte write stores 10.
    if (limit_ && written_ + size > *limit_) take = *limit_ - written_;
    n.file.bytes.append(static_cast<const char*>(data), take);
    n.dirty = true;
    written_ += take;
    files_.changed();
    if (take != size) return Failure(error::kDiskFull);
    return {};
  }
  Result<void> setTimes(const FileTimes& times) override {
    files_.nodes_.at(node_).file.times = times;
    files_.changed();
    return {};
  }
  Result<FileTimes> times() override { return files_.nodes_.at(node_).file.times; }
  Result<void> setAttributes(std::uint32_t attributes) override {
    files_.log_.push_back("setAttributes (handle) " + key_);
    files_.nodes_.at(node_).file.attributes = attributes == 0 ? kAttributeNormal : attributes;
    files_.changed();
    return {};
  }
  Result<void> copySecurityFrom(const char* path) override {
    files_.log_.push_back("copySecurityFrom " + std::string(path) + " -> " + key_);
    const FakeFiles::Node* from = files_.findNode(FakeFiles::Key(path));
    if (!from) return Failure(error::kFileNotFound);
    files_.nodes_.at(node_).file.security = from->file.security;
    files_.changed();
    return {};
  }
  Result<void> flush() override {
    files_.log_.push_back("flush " + key_);
    if (const auto fault = files_.flushFaults_.find(key_); fault != files_.flushFaults_.end())
      return Failure(fault->second);
    // flushNode also commits the names this node touched.
    files_.flushNode(node_);
    files_.changed();
    return {};
  }
  Result<void> discard() override {
    // The system refuses to mark a read-only file for deletion.
    if (files_.nodes_.at(node_).file.attributes & kAttributeReadOnly)
      return Failure(error::kAccessDenied);
    // The name is dropped only when the handle is destroyed.
    discarded_ = true;
    return {};
  }
  Result<void> checkName() override {
    // Only a fresh handle, from a kNew create or from reopenStaged, may check its name; a name
    // that is gone or now names another node gives kFileInvalid.
    if (!fresh_) return Failure(error::kInvalidParameter);
    auto it = files_.names_.find(key_);
    if (it == files_.names_.end() || it->second.node != node_) return Failure(error::kFileInvalid);
    return {};
  }
  Result<void> moveOver(const char* destination) override {
    files_.log_.push_back("moveOver " + key_ + " -> " + destination);
    if (const Result<void> named = checkName(); !named) return named;
    if (const Result<void> moved = files_.rename(key_, destination, /*writtenThrough=*/false);
        !moved)
      return moved;
    // key_ follows the file, so a later discard or move acts on the new name.
    key_ = FakeFiles::Key(destination);
    return {};
  }
  // The id is the node number, which reopenStaged compares against.
  Result<FileId> id() override { return FileId{0, static_cast<std::uint64_t>(node_)}; }
  Result<std::size_t> read(void* buffer, std::size_t size) override {
    // Only handles from reopenStaged are made readable.
    if (!readable_) return Failure(error::kAccessDenied);
    const std::string& bytes = files_.nodes_.at(node_).file.bytes;
    const std::size_t n = std::min(size, bytes.size() - std::min(position_, bytes.size()));
    std::memcpy(buffer, bytes.data() + position_, n);
    position_ += n;
    return n;
  }
  void setFresh() { fresh_ = true; }
  void setReadable() { readable_ = true; }

 private:
  FakeFiles& files_;
  int node_;
  std::string key_;
  bool fresh_ = false;
  bool readable_ = false;
  std::size_t position_ = 0;
  std::optional<std::size_t> limit_;
  std::size_t written_ = 0;
  bool discarded_ = false;
};

Result<std::unique_ptr<ReadableFile>> FakeFiles::openRead(const char* path) {
  log_.push_back(std::string("openRead ") + path);
  return openForReading(path, /*shared=*/false);
}

Result<std::unique_ptr<ReadableFile>> FakeFiles::openReadShared(const char* path) {
  log_.push_back(std::string("openReadShared ") + path);
  return openForReading(path, /*shared=*/true);
}

Result<std::unique_ptr<ReadableFile>> FakeFiles::openForReading(const char* path, bool shared) {
  const std::string key = Key(path);
  if (!names_.count(key)) {
    return Failure(folderExists(Parent(path)) ? error::kFileNotFound : error::kPathNotFound);
  }
  // Shared reads consult readBlocked, exclusive ones blocked.
  if (shared ? readBlocked(key) : blocked(key)) {
    return Failure(error::kSharingViolation);
  }
  return std::make_unique<FakeReadable>(*this, names_.at(key).node, key, shared);
}

Result<std::unique_ptr<WritableFile>> FakeFiles::createWrite(const char* path, CreateMode mode) {
  log_.push_back(std::string("createWrite ") + path);
  const std::string key = Key(path);
  if (!folderExists(Parent(path))) {
    return Failure(error::kPathNotFound);
  }
  if (blocked(key)) {
    return Failure(error::kSharingViolation);
  }
  if (folders_.count(key)) {
    return Failure(error::kAccessDenied);
  }
  if (names_.count(key)) {
    Node& n = node(key);
    // A new file is never made through an existing name, a link included.
    if (mode == CreateMode::kNew) {
      return Failure(error::kFileExists);
    }
    // Truncating an existing file is refused when it is read-only, hidden or system.
    if (n.file.attributes & (kAttributeReadOnly | kAttributeHidden | kAttributeSystem)) {
      return Failure(error::kAccessDenied);
    }
    // Truncates in place: the node, its other names and its committed name stay, and only the
    // bytes turn dirty.
    n.file.bytes.clear();
    n.dirty = true;
  } else {
    setName(key, Name{path, newNode(FakeFile{}, false)});
  }
  changed();
  // writeLimit_ caps this handle's writes.
  auto made = std::make_unique<FakeWritable>(*this, names_.at(key).node, key, writeLimit_);
  if (mode == CreateMode::kNew) made->setFresh();
  return made;
}

// Reopens only the node the id names, and only while it has a single name and is not a reparse
// point; the handle is fresh and readable and has no write limit.
Result<std::unique_ptr<WritableFile>> FakeFiles::reopenStaged(const char* path, const FileId& id) {
  log_.push_back(std::string("reopenStaged ") + path);
  const std::string key = Key(path);
  if (folders_.count(key)) return Failure(error::kFileInvalid);
  if (!names_.count(key)) return Failure(error::kFileNotFound);
  if (blocked(key)) return Failure(error::kSharingViolation);
  const int at = names_.at(key).node;
  if ((node(key).file.attributes & kAttributeReparsePoint) || linkCount(at) > 1 ||
      !(FileId{0, static_cast<std::uint64_t>(at)} == id))
    return Failure(error::kFileInvalid);
  auto reopened = std::make_unique<FakeWritable>(*this, at, key, std::nullopt);
  reopened->setFresh();
  reopened->setReadable();
  return reopened;
}

Result<void> FakeFiles::copy(const char* source, const char* destination, bool failIfExists) {
  log_.push_back(std::string("copy ") + source + " -> " + destination);
  const std::string from = Key(source), to = Key(destination);
  if (!names_.count(from)) return Failure(error::kFileNotFound);
  if (blocked(from) || blocked(to)) return Failure(error::kSharingViolation);
  if (!folderExists(Parent(destination))) return Failure(error::kPathNotFound);
  if (names_.count(to)) {
    if (failIfExists) return Failure(error::kFileExists);
    if (node(to).file.attributes & kAttributeReadOnly) return Failure(error::kAccessDenied);
  }
  // The copy goes to a new dirty node under the target name, keeping an existing target's
  // spelling, so other names of the old target still see the old bytes.
  FakeFile copied = node(from).file;
  // The whole copy must fit writeLimit_ or nothing is written.
  if (writeLimit_ && copied.bytes.size() > *writeLimit_) return Failure(error::kDiskFull);
  // Creation and last-access times are cleared to 0.
  copied.times.creation = copied.times.lastAccess = 0;  // new file: only last-write carries
  const std::string spelled = names_.count(to) ? names_.at(to).spelled : destination;
  setName(to, Name{spelled, newNode(copied, false)});
  changed();
  return {};
}

Result<void> FakeFiles::replace(const char* from, const char* to) {
  log_.push_back(std::string("replace ") + from + " -> " + to);
  const std::string src = Key(from);
  if (!names_.count(src)) return Failure(error::kFileNotFound);
  if (blocked(src)) return Failure(error::kSharingViolation);
  return rename(src, to, /*writtenThrough=*/true);
}

Result<void> FakeFiles::rename(const std::string& src, const char* to, bool writtenThrough) {
  const std::string dst = Key(to);
  // refusedMoves_ makes the next N moves onto dst fail with kSharingViolation, counting down one
  // per attempt before any other check.
  if (auto refused = refusedMoves_.find(dst);
      refused != refusedMoves_.end() && refused->second > 0) {
    --refused->second;
    return Failure(error::kSharingViolation);
  }
  if (blocked(dst)) return Failure(error::kSharingViolation);
  if (!folderExists(Parent(to))) return Failure(error::kPathNotFound);
  if (folders_.count(dst)) return Failure(error::kAccessDenied);
  if (names_.count(dst) && (node(dst).file.attributes & kAttributeReadOnly))
    return Failure(error::kAccessDenied);
  const int moved = names_.at(src).node;
  dropName(src);
  // Moving onto an existing name keeps that name's spelling.
  const std::string spelled = names_.count(dst) ? names_.at(dst).spelled : to;
  setName(dst, Name{spelled, moved});
  // A written-through move commits both names at once; a plain one leaves them pending until a
  // flush or commit.
  if (writtenThrough) commit([&](const std::string& key) { return key == src || key == dst; });
  changed();
  return {};
}

Result<void> FakeFiles::remove(const char* path) {
  log_.push_back(std::string("remove ") + path);
  const std::string key = Key(path);
  if (!names_.count(key)) return Failure(error::kFileNotFound);
  if (blocked(key)) return Failure(error::kSharingViolation);
  if (node(key).file.attributes & kAttributeReadOnly) return Failure(error::kAccessDenied);
  dropName(key);
  changed();
  return {};
}

Result<void> FakeFiles::removeRegularFile(const char* path) {
  log_.push_back(std::string("removeRegularFile ") + path);
  const std::string key = Key(path);
  if (folders_.count(key)) return Failure(error::kAccessDenied);
  // A name that does not exist counts as already removed.
  if (!names_.count(key)) return {};
  if (blocked(key)) return Failure(error::kSharingViolation);
  if (node(key).file.attributes & kAttributeReparsePoint) return Failure(error::kAccessDenied);
  // A file with another name too is not this name's alone.
  if (linkCount(names_.at(key).node) > 1) return Failure(error::kAccessDenied);
  dropName(key);
  changed();
  return {};
}

Result<void> FakeFiles::flushFile(const char* path) {
  log_.push_back(std::string("flushFile ") + path);
  const std::string key = Key(path);
  if (!names_.count(key)) return Failure(error::kFileNotFound);
  if (blocked(key)) return Failure(error::kSharingViolation);
  flushNode(names_.at(key).node);
  changed();
  return {};
}

Result<void> FakeFiles::flushFolder(const char* folder) {
  log_.push_back(std::string("flushFolder ") + folder);
  const std::string key = Key(folder);
  if (!folders_.count(key)) return Failure(error::kPathNotFound);
  if (const auto fault = flushFaults_.find(key); fault != flushFaults_.end())
    return Failure(fault->second);
  // Commits pending name changes of the folder's direct children only; file bytes stay as they
  // are.
  commit([&](const std::string& name) { return Parent(name) == key; });
  changed();
  return {};
}

Result<std::uint64_t> FakeFiles::freeSpace(const char* folder) {
  if (!folderExists(folder)) return Failure(error::kPathNotFound);
  // A per-volume figure overrides the global freeSpace_; with neither set the call fails with
  // kGeneralFailure.
  std::optional<std::uint64_t> free = freeSpace_;
  if (const auto volume = volumeFreeSpace_.find(VolumeOf(Key(folder)));
      volume != volumeFreeSpace_.end())
    free = volume->second;
  if (!free) return Failure(error::kGeneralFailure);
  return *free;
}

Result<void> FakeFiles::probeExclusiveWrite(const char* path) {
  log_.push_back(std::string("probeExclusiveWrite ") + path);
  const std::string key = Key(path);
  if (!names_.count(key))
    return Failure(folderExists(Parent(path)) ? error::kFileNotFound : error::kPathNotFound);
  if (blocked(key)) return Failure(error::kSharingViolation);
  if (node(key).file.attributes & kAttributeReadOnly) return Failure(error::kAccessDenied);
  return {};
}

Result<void> FakeFiles::probeReplaceable(const char* path) {
  log_.push_back(std::string("probeReplaceable ") + path);
  const std::string key = Key(path);
  if (!names_.count(key))
    return Failure(folderExists(Parent(path)) ? error::kFileNotFound : error::kPathNotFound);
  // A hold blocks replacement only when it lacks kShareDelete.
  if (const auto hold = held_.find(key); hold != held_.end() && !(hold->second & kShareDelete))
    return Failure(error::kSharingViolation);
  // Of the seam's own opens, only a shared read shares deleting.
  if (node(key).openCount > node(key).sharedReaders) return Failure(error::kSharingViolation);
  return {};
}

Result<std::vector<FileHolder>> FakeFiles::holdersOf(const char* path) {
  log_.push_back(std::string("holdersOf ") + path);
  const auto found = holders_.find(Key(path));
  // A path with no recorded holders gives an empty list, not a failure.
  if (found == holders_.end()) return std::vector<FileHolder>{};
  return found->second;
}

Result<void> FakeFiles::replaceAtRestart(const char* from, const char* to) {
  log_.push_back(std::string("replaceAtRestart ") + from + " -> " + to);
  // A configured restart fault refuses the request before it is recorded.
  if (restartFault_ != 0) return Failure(restartFault_);
  // Paths are kept as the system keeps them: without the long-path prefix.
  const auto plain = [](const std::string& path) {
    if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + path.substr(7);
    if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
    return path;
  };
  restartMoves_.push_back({plain(from), plain(to)});
  changed();
  return {};
}

Result<std::vector<RestartMove>> FakeFiles::movesAtRestart() {
  log_.push_back("movesAtRestart");
  return restartMoves_;
}

// Holds and holders clear, then the queued moves run in order, an empty to meaning delete; a move
// whose target is in failedAtRestart_ is skipped. replace commits its own names, and the final
// commit commits every remaining change.
void FakeFiles::restart() {
  held_.clear();
  holders_.clear();
  const std::vector<RestartMove> moves = std::move(restartMoves_);
  // Clearing after the move leaves the queue empty, so movesAtRestart reports nothing afterward.
  restartMoves_.clear();
  for (const RestartMove& move : moves) {
    if (!move.to.empty() && failedAtRestart_.count(Key(move.to))) continue;
    if (move.to.empty()) {
      remove(move.from.c_str());
    } else {
      replace(move.from.c_str(), move.to.c_str());
    }
  }
  failedAtRestart_.clear();
  commit();
}

Result<void> FakeFiles::link(const char* existing, const char* name) {
  log_.push_back(std::string("link ") + existing + " -> " + name);
  const std::string from = Key(existing), to = Key(name);
  if (!names_.count(from))
    return Failure(folders_.count(from) ? error::kAccessDenied : error::kFileNotFound);
  if (!folderExists(Parent(name))) return Failure(error::kPathNotFound);
  if (names_.count(to) || folders_.count(to)) return Failure(error::kAlreadyExists);
  // Both names must be on the same volume as VolumeOf reads them.
  if (VolumeOf(from) != VolumeOf(to)) return Failure(error::kNotSameDevice);
  if (linkFault_ != 0) return Failure(linkFault_);
  // The new name shares the node and stays pending until flushed or committed.
  setName(to, Name{name, names_.at(from).node});
  changed();
  return {};
}

Result<void> FakeFiles::makePrivateFolder(const char* path) {
  log_.push_back(std::string("makePrivateFolder ") + path);
  const std::string key = Key(path);
  if (!folderExists(Parent(path))) return Failure(error::kPathNotFound);
  if (names_.count(key)) return Failure(error::kAccessDenied);  // a file or a link
  // Only a newly made folder is marked private; an existing folder succeeds unchanged.
  if (!folders_.count(key)) private_.insert(key);
  folders_.insert(key);
  changed();
  return {};
}

Result<void> FakeFiles::removeFolder(const char* path) {
  log_.push_back(std::string("removeFolder ") + path);
  const std::string key = Key(path);
  if (!folders_.count(key)) return Failure(error::kFileNotFound);
  // Refuses while any file or folder sits directly inside it.
  for (const auto& [name, entry] : names_)
    if (Parent(name) == key) return Failure(error::kDirNotEmpty);
  for (const std::string& folder : folders_)
    if (Parent(folder) == key) return Failure(error::kDirNotEmpty);
  folders_.erase(key);
  private_.erase(key);
  changed();
  return {};
}

}  // namespace kvr::fake
