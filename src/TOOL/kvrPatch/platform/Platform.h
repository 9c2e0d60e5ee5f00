// The seam between the tool and Windows.
//
// Every Windows call the tool makes goes through one of the narrow interfaces
// below. Win32Platform makes the real calls; FakePlatform (tests/support) is an
// in-memory PC. Each method states what the tool relies on; nothing throws
// across the seam, and "absent" is not "failed". A call that can fail returns
// a Result: its value, or the system's error code of that very failure.
//
// Texts are 8-bit, in the system's ANSI code page; lengths count bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace kvr {

// Message box style flags and results, with the values Windows gives them.
namespace box {
constexpr std::uint32_t kOkCancel = 0x00000001;
constexpr std::uint32_t kIconError = 0x00000010;
constexpr std::uint32_t kIconInformation = 0x00000040;
constexpr std::uint32_t kSystemModal = 0x00001000;
constexpr std::uint32_t kSetForeground = 0x00010000;
constexpr std::uint32_t kTopmost = 0x00040000;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
}  // namespace box

// The program's string table and message boxes.
class Messages {
 public:
  virtual ~Messages() = default;
  // String `id` of the program's own table in the user's language, converted
  // to the ANSI code page and cut to at most capacity-1 bytes. An id that is
  // not in the table gives the empty text.
  virtual std::string loadString(unsigned id, std::size_t capacity) = 0;
  // Shows a message box with no owner window and waits for it to close.
  // Returns the id of the button that closed it (kIdOk, kIdCancel, ...), or 0
  // when no box could be shown.
  virtual int showBox(const char* text, const char* caption, std::uint32_t style) = 0;
};

// Facts about this process and the single-instance guard.
enum class MutexState { kCreated, kAlreadyExists };

class Process {
 public:
  virtual ~Process() = default;
  // Full path of the running executable. nullopt when it is not available or
  // would not fit 259 bytes.
  virtual std::optional<std::string> moduleFileName() = 0;
  // The user's UI language identifier (1041 Japanese, 1033 English US, ...).
  virtual std::uint16_t userUiLanguage() = 0;
  // The Windows directory, without a trailing backslash.
  virtual std::string windowsDirectory() = 0;
  // Creates or opens the named mutex with initial ownership. kCreated: this
  // process created it and holds it until the process ends. kAlreadyExists:
  // another process created it first (or it exists and this process may not
  // open it); the handle has been released and closed. Fails with the
  // system's code when no mutex could be created or opened (kInvalidHandle:
  // the name belongs to another kind of object). A name starting "Global\\"
  // is one for every session of the PC, any other name one for this session
  // only.
  virtual Result<MutexState> takeNamedMutex(const char* name) = 0;
  // Byte length of the character that starts at `text` in the ANSI code page
  // (2 for a double-byte character, 1 otherwise, 0 at the terminator). A lead
  // byte followed by the terminator counts as one byte.
  virtual std::size_t charLength(const char* text) = 0;
  // The text, given in the ANSI code page, in UTF-8 (as the source manifest
  // spells names); nullopt when it is not valid text of that code page.
  virtual std::optional<std::string> utf8Of(const std::string& ansi) = 0;
};

// Waiting. All waits of the tool go through here, so tests run in virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void sleepMs(std::uint32_t ms) = 0;
  // Milliseconds since a fixed moment of this run, never going back: what
  // time work took out of a wait.
  virtual std::uint64_t elapsedMs() = 0;
};

// One value of an INI file.
class Profile {
 public:
  virtual ~Profile() = default;
  // The value of `key` in `[section]` of the file, or the empty text when the
  // file, the section or the key is missing. Section and key match without
  // regard to letter case; the value is the text after the first '=' with the
  // blanks around it removed; nothing inside it starts a comment; at most 1023
  // bytes come back, a longer value is cut to 1023.
  virtual std::string read(const char* section, const char* key, const char* path) = 0;
  // Sets `key` in `[section]`, adding section or key when missing and keeping
  // the rest of the file. Fails when the file could not be written.
  virtual Result<void> write(const char* section, const char* key, const char* value,
                             const char* path) = 0;
};

// File times as Windows FILETIME values (100 ns since 1601).
struct FileTimes {
  std::uint64_t creation = 0;
  std::uint64_t lastAccess = 0;
  std::uint64_t lastWrite = 0;
};

constexpr std::uint32_t kAttributeReadOnly = 0x1;
constexpr std::uint32_t kAttributeHidden = 0x2;
constexpr std::uint32_t kAttributeSystem = 0x4;
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeNormal = 0x80;
constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// A file opened for reading. Closed when destroyed.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  // Reads up to `size` bytes. The number read (0 at end of file), or the
  // failure.
  virtual Result<std::size_t> read(void* buffer, std::size_t size) = 0;
  // Creation, last-access and last-write times.
  virtual Result<FileTimes> times() = 0;
  // The file's size in bytes.
  virtual Result<std::uint64_t> size() = 0;
};

// Which file an open file is: its number on its volume, and the volume where
// the system tells it without cost (0 on Windows, where asking costs Wine a
// round trip to another process per file). Ids are compared only for names
// in one folder; two handles there with the same id reach one file.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId& other) const {
    return volume == other.volume && index == other.index;
  }
};

// A file opened for writing, without sharing. Closed when destroyed.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Writes exactly these bytes. Written bytes may stay in the system's cache
  // (and be lost at a power cut) until flush() succeeds. A write that makes
  // no progress is a failure with a code of its own.
  virtual Result<void> write(const void* data, std::size_t size) = 0;
  // Sets all three times.
  virtual Result<void> setTimes(const FileTimes& times) = 0;
  // Creation, last-access and last-write times.
  virtual Result<FileTimes> times() = 0;
  // Sets the attributes through this handle (0 counts as kAttributeNormal),
  // so that no other file of the name is reached.
  virtual Result<void> setAttributes(std::uint32_t attributes) = 0;
  // Gives this file the owner, group and access list (DACL) of the existing
  // file at `path`, so that a file written to replace it keeps who may use
  // it rather than taking the folder's inherited ones. Only for a file made
  // by createWrite(kNew). Where ownership cannot be given away (no restore
  // privilege), the owner stays this process's and the group and access
  // list still come along. Fails when `path`'s security cannot be read or
  // none of it can be set (a folder whose rights let the tool create a file
  // but not change its security); this file's is then as it was.
  virtual Result<void> copySecurityFrom(const char* path) = 0;
  // Every byte written so far is on disk when this succeeds.
  virtual Result<void> flush() = 0;
  // Marks the file to be deleted when this handle closes, so that a file the
  // tool gave up on is removed without its name being opened again. Fails
  // when it could not be marked.
  virtual Result<void> discard() = 0;
  // Only for a file made by createWrite(kNew). Succeeds when the name it was
  // created under still reaches this very file (same volume and file id, not
  // a link); kFileInvalid when another file or a link has taken the name (a
  // program that ignores the share mode, or one outside Windows).
  virtual Result<void> checkName() = 0;
  // Only for a file made by createWrite(kNew). Checks its name as
  // checkName() does, then moves this open file over `destination`,
  // replacing an existing one, through this handle (so what is moved is this
  // file, whatever took its name meanwhile). The move is on disk once the
  // destination's folder is flushed after it (Files::flushFolder), or this
  // file is (flush(), Files::flushAll): the file system's journal of names
  // goes to disk with either, so many moves can be put on disk together. On
  // failure `destination` is as it was and this file stays open under its
  // name.
  virtual Result<void> moveOver(const char* destination) = 0;
  // Which file this is (see FileId).
  virtual Result<FileId> id() = 0;
  // Only for a file opened by Files::reopenStaged: reads up to `size` bytes
  // on from where the last read ended (the start, at first), as
  // ReadableFile::read does. Fails for any other file.
  virtual Result<std::size_t> read(void* buffer, std::size_t size) = 0;
};

// A program that holds a file open or runs it, as far as the system can tell.
struct FileHolder {
  std::string image;  // its program file, or the name the system gives it; may be empty
  std::uint32_t processId = 0;
  std::string service;  // the service's short name when it is one, else empty
};

// One entry of the moves the system makes when it next starts.
struct RestartMove {
  std::string from;
  std::string to;  // empty: `from` is deleted
};

enum class CreateMode {
  kAlways,  // a new file, or an existing one emptied
  kNew,     // fails when the file exists
};

class Files {
 public:
  virtual ~Files() = default;
  // Attributes of the file or folder; a failure when there is none
  // (kFileNotFound, or kPathNotFound when its folder is missing too) or the
  // query failed.
  virtual Result<std::uint32_t> attributes(const char* path) = 0;
  virtual Result<void> setAttributes(const char* path, std::uint32_t attributes) = 0;
  // The names (without their folder) of what `folder` holds whose name
  // matches `pattern`: `*` any run of characters, `?` any one, letters
  // compared without regard to case. One read of the folder, however many
  // names are asked about afterwards.
  virtual Result<std::vector<std::string>> namesIn(const char* folder, const char* pattern) = 0;
  // Opens an existing file for reading with share mode 0; fails when it is
  // missing (kFileNotFound, kPathNotFound) or held open by another program.
  virtual Result<std::unique_ptr<ReadableFile>> openRead(const char* path) = 0;
  // Opens an existing file for reading while letting others read it, move
  // another file over it or delete it (share mode FILE_SHARE_READ |
  // FILE_SHARE_DELETE): another reader, the profile functions among them, can
  // still read it meanwhile, and a move over it (another run's level stamp)
  // is not refused by this reader; a writer is refused while it is open. What
  // it reads stays the file it opened. Fails when it is missing, or held open
  // by another program for writing or without sharing.
  virtual Result<std::unique_ptr<ReadableFile>> openReadShared(const char* path) = 0;
  // Creates a file for writing with share mode 0; fails when the folder is
  // missing (kPathNotFound), the file is held open, read-only, ... kNew never
  // opens an existing name (kFileExists), and a link of that name counts as
  // existing.
  virtual Result<std::unique_ptr<WritableFile>> createWrite(const char* path, CreateMode mode) = 0;
  // Copies the file with its attributes and last-write time; with
  // failIfExists false an existing destination is replaced. Nothing is
  // flushed.
  virtual Result<void> copy(const char* source, const char* destination, bool failIfExists) = 0;
  // Moves `from` over `to`, replacing an existing `to`, written through: when
  // this succeeds this move is on disk (nothing else is promised: earlier
  // moves are put on disk by their own flushes). On failure `to` is as it
  // was.
  virtual Result<void> replace(const char* from, const char* to) = 0;
  // Opens again the file that createWrite(kNew) made under `path` and that
  // was closed since, to check and move it: for reading and writing, with
  // share mode 0, without following a link of that name where the system
  // allows. Succeeds only when the name reaches the file `id` itself, which
  // has no other name; kFileInvalid when another file, a folder or a link to
  // another file has taken the name, kFileNotFound when nothing has it. The file's read(),
  // checkName() and moveOver() then work as for a file just made.
  virtual Result<std::unique_ptr<WritableFile>> reopenStaged(const char* path,
                                                             const FileId& id) = 0;
  // Deletes the file.
  virtual Result<void> remove(const char* path) = 0;
  // Deletes the file only when it is a regular file of that name alone:
  // opened without following a link or junction of that name, checked through
  // that handle (the file it reaches is the path asked for, compared without
  // regard to letter case, and has one link), its read-only attribute cleared
  // and deleted through that same handle. Succeeds when no file of that name
  // is left (none was there, or it was deleted); fails when something else
  // has the name (a folder, a link, a file with a second name: kAccessDenied)
  // or it could not be deleted; nothing is changed then. A dangling link that
  // the system cannot see (Wine) counts as no file; createWrite(kNew) still
  // refuses its name.
  virtual Result<void> removeRegularFile(const char* path) = 0;
  // Opens the existing file and flushes it: every byte written to it by
  // anyone is on disk when this succeeds.
  virtual Result<void> flushFile(const char* path) = 0;
  // Flushes every one of `files` as its flush() does, several at once where
  // the system allows, so that the disk takes them together: the result at
  // [i] is files[i]'s. Each file must have been opened through this
  // interface.
  virtual std::vector<Result<void>> flushAll(const std::vector<WritableFile*>& files) {
    std::vector<Result<void>> results;
    for (WritableFile* file : files) results.push_back(file->flush());
    return results;
  }
  // Flushes the existing folder itself: every change of names made in it so
  // far (a file created, moved in or out, deleted) is on disk when this
  // succeeds, so that the moves into one folder go to disk together. Fails
  // where the system cannot flush a folder: the caller then flushes each
  // moved file (WritableFile::moveOver).
  virtual Result<void> flushFolder(const char* folder) = 0;
  // Sets the three times of the existing file or folder.
  virtual Result<void> setTimes(const char* path, const FileTimes& times) = 0;
  // Opens the existing file for writing with share mode 0 and closes it at
  // once, changing nothing. Fails with the system's code (kSharingViolation
  // while another program holds it open or runs it as a program or library).
  // Proves that a move over it will not be refused.
  virtual Result<void> probeExclusiveWrite(const char* path) = 0;
  // Opens the existing file itself (not what a link of that name reaches) for
  // deleting only, sharing everything, and closes it at once, changing
  // nothing: what a move over it needs of the programs that hold it open.
  // Fails with kSharingViolation while a program holds it without sharing its
  // deletion (a reader that shares only reading, say); a program that shares
  // everything does not refuse it. Says nothing of the read-only attribute,
  // which refuses the move too.
  virtual Result<void> probeReplaceable(const char* path) = 0;
  // Bytes this process may still write on the volume that holds the folder
  // `folder` (quotas included); a failure when it cannot be told.
  virtual Result<std::uint64_t> freeSpace(const char* folder) = 0;
  // Gives the existing file `existing` the second name `name` (a hard link):
  // one file under both names, no byte copied. Fails when `name` exists
  // (kAlreadyExists or kFileExists), the two are on different volumes
  // (kNotSameDevice) or the volume has no second names; nothing is changed
  // then. The new name is on disk once its folder is flushed.
  virtual Result<void> link(const char* existing, const char* name) = 0;
  // Creates the folder `path` (whose parent exists) that only administrators
  // and the system may use, not inheriting its parent's access; an existing
  // folder is kept as it is. Succeeds only when `path` is then a folder of
  // its own, never a link or junction, which could send an elevated write
  // elsewhere.
  virtual Result<void> makePrivateFolder(const char* path) = 0;
  // Removes the empty folder `path`; fails when it holds anything or is not
  // a folder.
  virtual Result<void> removeFolder(const char* path) = 0;

  // The programs that hold the existing file `path` open or run it. Empty
  // when the system names none (it may not know them all): the caller then
  // says the holder is unknown. A failure when it could not be asked.
  virtual Result<std::vector<FileHolder>> holdersOf(const char* path) = 0;
  // Schedules `from` to be moved over `to` (replacing it) when the PC next
  // starts, before any program runs, after every move scheduled before it.
  // Both on one volume. The schedule holds the entry on disk when this
  // succeeds; `from` itself is not touched now. On failure the schedule is
  // as it was (an entry made but not put on disk is taken out again).
  virtual Result<void> replaceAtRestart(const char* from, const char* to) = 0;
  // Every move scheduled for the next start, in the order they will be made,
  // with the paths as plain paths (no device prefix). Empty when none is.
  virtual Result<std::vector<RestartMove>> movesAtRestart() = 0;
};

// Registry root keys, with the values Windows gives them.
enum class RootKey : std::uint32_t {
  kClassesRoot = 0x80000000u,
  kCurrentUser = 0x80000001u,
  kLocalMachine = 0x80000002u,
  kUsers = 0x80000003u,
};

constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;

struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// An open registry key. Closed when destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // Type and data of the value, queried with a buffer of `capacity` bytes.
  // Fails when the value is missing (kFileNotFound), its data does not fit
  // (kMoreData), or the query failed for another reason.
  virtual Result<RegistryValue> query(const char* valueName, std::size_t capacity) = 0;
  // Writes the value with this type and exactly these bytes.
  virtual Result<void> set(const char* valueName, std::uint32_t type, const void* data,
                           std::size_t size) = 0;
  // Every change made to this key is on disk when this succeeds. Until then
  // the system may keep it in memory only, and a power cut loses it; the
  // tool flushes each key it changed before it writes the level stamp.
  virtual Result<void> flush() = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens the key with KEY_ALL_ACCESS; fails when it is missing
  // (kFileNotFound) or may not be opened so (kAccessDenied).
  virtual Result<std::unique_ptr<RegistryKey>> open(RootKey root, const char* keyPath) = 0;
};

// Top-level windows of other programs. 0 means "no window".
using WindowId = std::uintptr_t;

// A process watched until it ends. Destroying it lets the process go.
class ProcessWatch {
 public:
  virtual ~ProcessWatch() = default;
  // Waits up to `ms` milliseconds for the process to end; true once it has.
  virtual bool waitEnded(std::uint32_t ms) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // A top-level window with exactly this class name, or 0.
  virtual WindowId findByClass(const char* className) = 0;
  // A top-level window with exactly this title, or 0.
  virtual WindowId findByTitle(const char* title) = 0;
  // Posts WM_QUIT with both parameters 0 to the window's thread queue. Fails
  // with the system's code when it cannot be posted (kInvalidWindowHandle:
  // the window is gone).
  virtual Result<void> postQuit(WindowId window) = 0;
  // The process that owns the window, held so that it can be waited for
  // (its id cannot pass to another process meanwhile). Fails with the
  // system's code when the window is gone (kInvalidWindowHandle) or its
  // process may not be watched (kAccessDenied, say).
  virtual Result<std::unique_ptr<ProcessWatch>> watchOwner(WindowId window) = 0;
};

// The run record: what a run did, for the administrator who reads it later.
enum class RecordLevel { kInfo, kWarning, kError };

// In a record text, the bytes between these two marks are in code page 932
// whatever the PC's ANSI code page (the tool's fixed Japanese texts); the
// marks themselves are not written. Values never carry them: control bytes
// of a value are written escaped.
constexpr char kRecordCp932Begin = '\x0E';
constexpr char kRecordCp932End = '\x0F';

class RunRecord {
 public:
  virtual ~RunRecord() = default;
  // Appends one event: the caller's text (ANSI code page, no line ends), to
  // which the record adds the date and time, the process id and the level.
  // Each event is one line, written with one call. Never fails the caller and
  // never waits: a record that cannot be written is skipped.
  virtual void write(RecordLevel level, const std::string& text) = 0;
};

// A SHA-256 digest: the 32 bytes of the hash.
using Sha256Digest = std::array<std::uint8_t, 32>;

// One SHA-256 computation, fed in pieces of any size. Destroying it releases
// whatever it holds.
class Sha256 {
 public:
  virtual ~Sha256() = default;
  // Adds these bytes. False when the computation failed; it is then unusable.
  virtual bool update(const void* data, std::size_t size) = 0;
  // The digest of every byte added so far; nullopt on failure. Called once.
  virtual std::optional<Sha256Digest> finish() = 0;
};

// SHA-256 as the system computes it (on Windows: the processor's SHA
// instructions where it has them, else the cryptographic provider).
class Hashing {
 public:
  virtual ~Hashing() = default;
  // A new SHA-256 computation; null when the system cannot provide one.
  virtual std::unique_ptr<Sha256> startSha256() = 0;
};

// Everything the tool may ask of Windows. Passed down from the entry point;
// each part takes only the interfaces it uses.
struct Platform {
  Process& process;
  Messages& messages;
  Clock& clock;
  Profile& profile;
  Files& files;
  Registry& registry;
  Desktop& desktop;
  RunRecord& record;
  Hashing& hashing;
};

}  // namespace kvr
