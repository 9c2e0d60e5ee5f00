// In-memory files for the fake PC: bytes, three times and attributes per file,
// folders, Windows path rules (case-insensitive, backslashes, the long-path
// prefix), files held open by "another program", injected faults, links, and a
// disk with a write cache that a simulated power cut can drop. Logs what it
// does.
//
// The disk: written bytes stay in the cache until the file is flushed; changes
// of names (create, move, delete) stay in the cache until a flush that covers
// them commits them: a file's flush its own names (the ones it has and the
// ones it left), a folder's flush the names in that folder, a move written
// through its own two names. Nothing else is put on disk by the way. A power
// cut loses what is in the cache: a name whose change was not committed has
// its old meaning, and a file whose bytes were not flushed reads back as zeros
// of its length. As on the PC, a file marked read-only cannot be marked for
// deletion through its handle, and each volume has its own free space.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace kvr::fake {

struct FakeFile {
  std::string bytes;
  FileTimes times;
  std::uint32_t attributes = kAttributeNormal;
  // Owner, group and access list, as an opaque text; "" for what a new file
  // inherits from its folder.
  std::string security;
};

// What "another program" that holds a file open lets others do meanwhile, as
// Windows' share modes.
constexpr std::uint32_t kShareRead = 0x1;
constexpr std::uint32_t kShareWrite = 0x2;
constexpr std::uint32_t kShareDelete = 0x4;

class FakeFiles : public Files {
 public:
  // --- Test set-up and inspection -----------------------------------------
  // Creates or replaces a file, creating its folders; it is on disk at once.
  void put(const std::string& path, const std::string& bytes, FileTimes times = {},
           std::uint32_t attributes = kAttributeNormal);
  void addFolder(const std::string& path);
  bool folderExists(const std::string& path) const;
  // Made by makePrivateFolder (and not removed since).
  bool isPrivateFolder(const std::string& path) const { return private_.count(Key(path)) > 0; }
  // How many names the file has.
  int linksOf(const std::string& path) const { return linkCount(names_.at(Key(path)).node); }
  bool exists(const std::string& path) const;
  // The file; fails the test (throws) when missing.
  const FakeFile& at(const std::string& path) const;
  std::optional<FakeFile> find(const std::string& path) const;
  // Every file path, as first spelled.
  std::vector<std::string> list() const;
  // "Another program" holds the file open for reading, sharing `share`
  // (kShare* bits; none unless told): it cannot be opened but for reading by
  // whoever shares reading (a shared read, the profile functions) where it
  // shares reading, nor created over, copied over, replaced or deleted;
  // probeReplaceable() passes only where it shares deleting.
  // `holders` is what holdersOf() names for it.
  void holdOpen(const std::string& path, std::vector<FileHolder> holders = {},
                std::uint32_t share = 0) {
    held_[Key(path)] = share;
    holders_[Key(path)] = std::move(holders);
  }
  void release(const std::string& path) {
    held_.erase(Key(path));
    holders_.erase(Key(path));
  }
  // The next reads of `path` fail once `afterBytes` have been read.
  void failReadAfter(const std::string& path, std::size_t afterBytes) {
    readFaults_[Key(path)] = afterBytes;
  }
  // Writes to any file fail once a total of `afterBytes` has been written to
  // it (a full disk); applies to files created after this call.
  void failWritesAfter(std::size_t afterBytes) { writeLimit_ = afterBytes; }
  // What freeSpace() answers for every folder there is (plenty unless set;
  // nullopt: it cannot be told), or for the folders of one volume ("D:",
  // "\\server\share").
  void setFreeSpace(std::optional<std::uint64_t> bytes) { freeSpace_ = bytes; }
  void setFreeSpace(const std::string& volume, std::optional<std::uint64_t> bytes) {
    volumeFreeSpace_[Key(volume)] = bytes;
  }
  // Second names are refused with this code from now on (0: made), as on a
  // file system without them.
  void refuseLinks(std::uint32_t code) { linkFault_ = code; }
  // Attribute queries of `path` fail with this error code.
  void failAttributes(const std::string& path, std::uint32_t code) {
    attributeFaults_[Key(path)] = code;
  }
  // Flushes of the file while it has the name `path`, or of the folder
  // `path`, fail with this code.
  void failFlushesOf(const std::string& path, std::uint32_t code) {
    flushFaults_[Key(path)] = code;
  }
  // The next `times` moves onto `path` are refused with a sharing violation,
  // as when a scanner holds the new file open for a moment.
  void refuseMovesTo(const std::string& path, int times) { refusedMoves_[Key(path)] = times; }
  // A link (a reparse point) of that name, pointing somewhere else.
  void putLink(const std::string& path);
  // A second name of the existing file `existing` (a hard link).
  void putHardLink(const std::string& path, const std::string& existing);
  // Sets the file's security text (see FakeFile::security).
  void setSecurity(const std::string& path, const std::string& security);
  // Files opened through the seam and not yet closed; the most there were
  // at once, counted whenever one is opened for writing.
  int openHandles() const;
  int mostOpen() const { return mostOpen_; }
  // Every call made, one line each ("openRead C:\\a", "replace X -> Y", ...).
  const std::vector<std::string>& log() const { return log_; }

  // --- The moves scheduled for the next start --------------------------------
  // Scheduling fails with this code from now on (0: it succeeds).
  void failRestartMoves(std::uint32_t code) { restartFault_ = code; }
  // At the next start, the scheduled move onto `to` fails (its source is
  // gone, say); the system goes on with the rest.
  void failMoveAtRestart(const std::string& to) { failedAtRestart_.insert(Key(to)); }
  // The PC starts again: every program's hold ends, and the scheduled moves
  // are made in order, each written through; one that fails is skipped, as
  // the system does. The schedule is then empty.
  void restart();

  // --- Power cuts -----------------------------------------------------------
  // Number of changes made through the seam so far; `hook` runs after each.
  int changes() const { return changes_; }
  void onChange(std::function<void()> hook) { onChange_ = std::move(hook); }
  // What the disk would hold after a power cut now: a fresh FakeFiles with the
  // committed names, each file with its flushed bytes or zeros.
  FakeFiles afterPowerCut() const;

  // --- Files ---------------------------------------------------------------
  Result<std::uint32_t> attributes(const char* path) override;
  Result<void> setAttributes(const char* path, std::uint32_t attributes) override;
  Result<std::vector<std::string>> namesIn(const char* folder, const char* pattern) override;
  Result<std::unique_ptr<ReadableFile>> openRead(const char* path) override;
  Result<std::unique_ptr<ReadableFile>> openReadShared(const char* path) override;
  Result<std::unique_ptr<WritableFile>> createWrite(const char* path, CreateMode mode) override;
  Result<std::unique_ptr<WritableFile>> reopenStaged(const char* path, const FileId& id) override;
  Result<void> copy(const char* source, const char* destination, bool failIfExists) override;
  Result<void> replace(const char* from, const char* to) override;
  Result<void> remove(const char* path) override;
  Result<void> removeRegularFile(const char* path) override;
  Result<void> flushFile(const char* path) override;
  Result<void> flushFolder(const char* folder) override;
  Result<void> setTimes(const char* path, const FileTimes& times) override;
  Result<void> probeExclusiveWrite(const char* path) override;
  Result<void> probeReplaceable(const char* path) override;
  Result<std::uint64_t> freeSpace(const char* folder) override;
  Result<void> link(const char* existing, const char* name) override;
  Result<void> makePrivateFolder(const char* path) override;
  Result<void> removeFolder(const char* path) override;
  Result<std::vector<FileHolder>> holdersOf(const char* path) override;
  Result<void> replaceAtRestart(const char* from, const char* to) override;
  Result<std::vector<RestartMove>> movesAtRestart() override;

  // For the other fakes (profile store): the file's bytes, or nullopt.
  std::optional<std::string> readAll(const std::string& path) const;
  // Writes the file's bytes as WritePrivateProfileString would (in place, not
  // flushed); fails when the file is read-only, held open, or its folder is
  // missing.
  Result<void> writeAll(const std::string& path, const std::string& bytes);

  static std::string Key(const std::string& path);
  static std::string Parent(const std::string& path);

 private:
  friend class FakeReadable;
  friend class FakeWritable;
  // One file's content, whatever names it has had.
  struct Node {
    FakeFile file;
    std::string flushed;    // what the disk holds of its bytes
    bool dirty = false;     // bytes written since the last flush
    int openCount = 0;      // every open handle: no writer, move or delete meanwhile
    int sharedReaders = 0;  // of those, the ones that let others read and delete
  };
  struct Name {
    std::string spelled;
    int node = 0;
  };
  Node& node(const std::string& key) { return nodes_.at(names_.at(key).node); }
  // Names the node has now.
  int linkCount(int node) const;
  const Node* findNode(const std::string& key) const;
  int newNode(FakeFile file, bool onDisk);
  bool blocked(const std::string& key) const;
  // Not even a reader may open it: held, or open without sharing.
  bool readBlocked(const std::string& key) const;
  // openRead (shared false) and openReadShared (true), without their log line.
  Result<std::unique_ptr<ReadableFile>> openForReading(const char* path, bool shared);
  void changed();
  // Changes of names, kept apart from the disk's until commit() puts every
  // one changed since on disk.
  // Gives `key` to `name` (nullopt: to none), keeping the count of each
  // node's names and the names each node touched since its last flush.
  void assignName(const std::string& key, std::optional<Name> name);
  void setName(const std::string& key, Name name);
  void dropName(const std::string& key);
  // Puts on disk the changes of names that `covered` says a flush covers;
  // every one, without.
  void commit(const std::function<bool(const std::string& key)>& covered = nullptr);
  // The volume of a key: "c:", or "\\server\share".
  static std::string VolumeOf(const std::string& key);
  // Moves the file named `src` over `to`; `src`'s own handles do not refuse
  // it. Written through (replace()), or in the cache until the next flush or
  // move written through commits it (a move by handle).
  Result<void> rename(const std::string& src, const char* to, bool writtenThrough);
  void flushNode(int node);

  std::map<int, Node> nodes_;
  int nextNode_ = 1;
  std::map<std::string, Name> names_;
  std::map<std::string, Name> committed_;
  std::map<int, int> links_;                      // node -> how many names it has
  std::map<int, std::set<std::string>> touched_;  // node -> names changed to or from it
  std::set<std::string> uncommitted_;             // keys whose name changed since the last commit
  std::set<std::string> folders_;
  std::set<std::string> private_;
  std::map<std::string, std::uint32_t> held_;  // each hold's share mode
  std::map<std::string, std::vector<FileHolder>> holders_;
  // On disk as soon as it is made, like the system's own schedule.
  std::vector<RestartMove> restartMoves_;
  std::uint32_t restartFault_ = 0;
  std::set<std::string> failedAtRestart_;
  std::map<std::string, std::size_t> readFaults_;
  std::map<std::string, std::uint32_t> attributeFaults_;
  std::map<std::string, int> refusedMoves_;
  std::map<std::string, std::uint32_t> flushFaults_;
  std::optional<std::size_t> writeLimit_;
  std::uint32_t linkFault_ = 0;
  std::optional<std::uint64_t> freeSpace_ = std::uint64_t{1} << 40;
  std::map<std::string, std::optional<std::uint64_t>> volumeFreeSpace_;
  int changes_ = 0;
  int openNow_ = 0;
  int mostOpen_ = 0;
  std::function<void()> onChange_;
  std::vector<std::string> log_;
};

}  // namespace kvr::fake
