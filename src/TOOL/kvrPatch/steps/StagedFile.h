// Writing a file so that neither a failure nor a power cut ever leaves a
// broken one behind: the new content goes into a temporary file in the
// destination's folder, which is flushed to disk and only then moved over the
// destination, written through.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/FixedText.h"
#include "plan/TemporaryName.h"
#include "platform/Platform.h"
#include "steps/LeftoverNames.h"
#include "steps/StreamCopy.h"

namespace kvr {

// What writing beside a destination uses of the platform. The clock paces the
// retries of a move that another program briefly refuses.
struct FileWork {
  Files& files;
  Process& process;
  Clock& clock;
  RunRecord& record;
  // The leftovers of killed runs, each folder read once; without, each of a
  // destination's temporary names is looked for by itself.
  LeftoverNames* leftovers = nullptr;
};

// What the destination carries once the new file is in place.
struct Carried {
  std::uint32_t attributes = kAttributeNormal;
  std::optional<FileTimes> times;  // nullopt: the times the write gave it
  std::uint64_t bytes = 0;         // how many were written
};

// Writes the new content through `write`, into a fresh temporary file, and
// returns what the destination is to carry, or the failure.
using WriteNew = std::function<Result<Carried>(WritableFile& out)>;

// Changes the closed temporary file by its path (a profile write, say).
using FinishNew = std::function<Result<void>(const char* temporary)>;

// Destinations that are refused as Windows refuses to write over them.
constexpr std::uint32_t kRefusedBeside =
    kAttributeReadOnly | kAttributeHidden | kAttributeSystem | kAttributeDirectory;

// A new file written beside its destination under the tool's own temporary
// name, waiting to be moved over it, and held open without sharing from its
// creation to its move. The phases are separate calls so that a
// run can write every file before it flushes any, and flush every file before
// it moves any. Destroying one that was not moved removes its temporary file:
// whatever fails before the move leaves the destination as it was and no
// temporary file behind.
//
// A run with more files than it may hold open at once closes some once they
// are on disk (closeOnceFlushed()): such a file is opened again right before
// its move, without sharing, and moved only when it is still the very file
// written (its name its own, the same file id) with the very bytes written
// (the same SHA-256 digest), so that what is moved is what was staged.
class StagedFile {
 public:
  // With `changedAfterFlush` (the level stamp's copy, which a profile write
  // changes by its path once flushed) the attributes are set at the final
  // place after the move; otherwise times and attributes are set through the
  // new file's own handle, so that nothing another program puts at either
  // name in between is reached.
  StagedFile(const char* destination, FileWork& work, bool changedAfterFlush = false);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Before write(): the file is closed once flushed and checked as above
  // before its move, the digest of its bytes taken through `hashing`. Where
  // no digest can be had it stays open. A copy changed after its flush is
  // known by its id once flushed and by its digest once finished, and its
  // move is checked the same way.
  void closeOnceFlushed(Hashing& hashing);
  // What a writer gives every block it writes, as written: feeds the digest
  // of a file closed once flushed; null for any other.
  BlockObserver observeWritten();

  // Removes the destination's leftovers, creates a fresh temporary file (an
  // existing name is never opened) and writes the new content into it. The
  // file stays open; its bytes may still be in the system's cache.
  Result<void> write(const WriteNew& write);
  // The carried times and attributes set through the handle (unless changed
  // after the flush, or closed once flushed), then every byte of the
  // temporary file on disk. The file stays open, shared with nobody, until
  // it is moved or discarded; a copy changed after its flush, or one closed
  // once flushed, is closed.
  Result<void> flush();
  // flush() in two halves, so that many files can be flushed at once
  // (Files::flushAll): the carried times and attributes set, and the open
  // file to flush (null when there is none: flushed() then tells why); then,
  // given the flush's result, the file kept (see flush()), or removed on a
  // failure.
  WritableFile* readyToFlush();
  Result<void> flushed(Result<void> flush);
  // Changes the closed temporary file by its path, then flushes it again
  // (the level stamp's profile write).
  Result<void> finish(const FinishNew& finish);
  // Done when the temporary name still reaches the file that was written and
  // flushed (nothing else took its name); kFileInvalid when another file or
  // a link did. One closed once flushed is opened and checked as before its
  // move (same file, one link, same digest: kDataChecksum when its bytes
  // changed), then closed again; on a failure it is gone. A copy changed
  // after its flush is checked at its move: done.
  Result<void> checkName();
  // Moves the temporary file over the destination (retried briefly while
  // another program refuses it): the held file through its own handle, after
  // checkName(), so what is moved is what was written (one closed once
  // flushed is first opened and checked again: kFileInvalid when it is not
  // the file written, kDataChecksum when its bytes are not the ones
  // written), and it stays open as movedFile() until the move is put on disk
  // (its folder's flush, or its own); a copy changed after its flush by its
  // name, written through, and it then gets its carried attributes at the
  // final place. On failure the destination is as it was.
  Result<void> move();
  // The file moved by move() through its handle, still open until its move
  // is on disk. Null when there is none.
  WritableFile* movedFile();
  // Given how the move of movedFile() was put on disk: the file closed, and
  // that result.
  Result<void> movedFlushed(Result<void> flush);
  // move(), then the move on disk and the file closed.
  Result<void> commit();
  // Removes the temporary file now, unless it was moved.
  void discard();
  // Instead of commit(): schedules the temporary file to be moved over the
  // destination when the PC next starts (a copy changed after its flush gets
  // its carried attributes first; one closed once flushed is checked first,
  // as commit() does), and keeps it. On failure the temporary file is
  // removed.
  Result<void> scheduleAtRestart();

  const char* destination() const { return destination_.c_str(); }
  std::uint64_t bytes() const { return carried_ ? carried_->bytes : 0; }

 private:
  // Opens again the file closed once flushed and checks it (retried briefly
  // while another program holds it), then gives it its carried times and
  // attributes; on a failure it is removed when it is still the tool's own.
  Result<void> reopen();
  // The file closed once flushed, opened again and checked (same file, one
  // link, same digest); on a failure it is removed when it is still the
  // tool's own.
  Result<std::unique_ptr<WritableFile>> openChecked();
  // The digest of the finished copy, read back through the file of its id.
  Result<void> takeDigest();
  // Whether the file can be moved now: one closed once flushed is opened
  // again (reopen()); on a failure the temporary file is gone.
  Result<void> readyToMove();
  // Sets the carried times and attributes through the open file.
  void carryThroughHandle();
  // Whether this file's times and attributes are set through its handle
  // before its flush.
  bool carriedBeforeFlush() const;

  FileWork& work_;
  FixedText<260> destination_;
  std::optional<TemporaryPath> temporary_;
  std::unique_ptr<WritableFile> out_;
  std::optional<Carried> carried_;
  bool changedAfterFlush_ = false;
  bool moved_ = false;
  // A file closed once flushed: how its bytes are hashed, the running digest
  // while it is written, and once closed its id and digest.
  Hashing* hashing_ = nullptr;
  std::unique_ptr<Sha256> digesting_;
  std::optional<FileId> id_;
  std::optional<Sha256Digest> digest_;
};

}  // namespace kvr
