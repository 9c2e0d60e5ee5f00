#include "steps/StagedFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/RecordLine.h"
#include "plan/TemporaryName.h"
#include "steps/StreamCopy.h"

namespace kvr {
namespace {

// A move that another program refuses for a moment (a scanner that holds the
// new file open, other copies of the tool reading the install information
// one after another) is tried again this often, this many milliseconds apart:
// for up to 3 s, since a move refused for good leaves the run half-way.
constexpr int kMoveAttempts = 30;
// The level stamp's copy waits longer, for up to 10 s: every copy of the tool
// that starts reads the install information for its settings, and where a
// move over a file is refused while anyone has it open (Wine, whatever the
// sharing) copies started one after another can hold it for seconds. Its move
// is the run's last change, so waiting beats stopping with every file replaced.
constexpr int kStampMoveAttempts = 100;
constexpr std::uint32_t kMoveRetryMs = 100;

bool Transient(std::uint32_t code) {
  return code == error::kAccessDenied || code == error::kSharingViolation ||
         code == error::kLockViolation;
}

// Removes every leftover temporary file of `destination` that a killed run
// left behind; only regular files of the tool's own names are removed.
void RemoveLeftovers(const char* destination, FileWork& work) {
  const std::size_t folder = FolderLength(destination, work.process);
  for (int n = 0; n < kTemporaryNames; ++n) {
    const std::optional<TemporaryPath> path = TemporaryPathOf(destination, n, work.process);
    if (!path) continue;
    if (work.leftovers &&
        !work.leftovers->mayExist(path->c_str(), folder, work.files, work.process))
      continue;
    const Result<void> removed = work.files.removeRegularFile(path->c_str());
    if (removed) {
      if (work.leftovers) work.leftovers->forget(path->c_str(), folder, work.process);
      continue;
    }
    // Not the tool's file alone (a link, a folder, a second name), or held:
    // left as it is, and the staging takes the next free name.
    RecordLine line(work.record, RecordLevel::kWarning);
    line << "a file of the tool's own name ";
    line.value(path->view()) << " was left as it is: ";
    line.error(removed.error());
  }
}

}  // namespace

StagedFile::StagedFile(const char* destination, FileWork& work, bool changedAfterFlush)
    : work_(work), changedAfterFlush_(changedAfterFlush) {
  destination_.assign(destination);
}

StagedFile::~StagedFile() {
  discard();
}

void StagedFile::closeOnceFlushed(Hashing& hashing) {
  if (out_) return;
  if (changedAfterFlush_) {
    // Its digest is taken once it is finished (finish()).
    hashing_ = &hashing;
    return;
  }
  digesting_ = hashing.startSha256();
  if (digesting_) hashing_ = &hashing;
}

BlockObserver StagedFile::observeWritten() {
  if (!digesting_) return nullptr;
  return [this](const void* data, std::size_t size) {
    // A digest that failed is dropped: the file then stays open.
    if (digesting_ && !digesting_->update(data, size)) digesting_.reset();
  };
}

void StagedFile::carryThroughHandle() {
  // Failing to carry them does not stop the replacement.
  if (carried_->times) out_->setTimes(*carried_->times);
  out_->setAttributes(carried_->attributes);
}

bool StagedFile::carriedBeforeFlush() const {
  return !changedAfterFlush_ && !digesting_;
}

Result<void> StagedFile::write(const WriteNew& write) {
  Files& files = work_.files;
  RemoveLeftovers(destination(), work_);

  // The first free name of the tool's own; an existing name is never opened.
  std::uint32_t code = 0;
  for (int n = 0; n < kTemporaryNames && !out_; ++n) {
    temporary_ = TemporaryPathOf(destination(), n, work_.process);
    if (!temporary_) return Failure(error::kPathNotFound);
    Result<std::unique_ptr<WritableFile>> created =
        files.createWrite(temporary_->c_str(), CreateMode::kNew);
    code = created.error();
    out_ = std::move(created);
    if (!out_ && code != error::kFileExists && code != error::kAlreadyExists && !Transient(code)) {
      temporary_.reset();
      return Failure(code);
    }
  }
  if (!out_) {
    temporary_.reset();
    return Failure(code);
  }
  if (work_.leftovers) work_.leftovers->made(temporary_->c_str(), work_.process);
  const Result<Carried> carried = write(*out_);
  if (!carried) {
    discard();
    return Failure(carried.error());
  }
  carried_ = *carried;
  // The new file keeps the owner and permissions of the one it replaces
  // rather than taking its folder's inherited ones.
  if (files.attributes(destination())) {
    if (const Result<void> secured = out_->copySecurityFrom(destination()); !secured) {
      discard();
      return secured;
    }
  }
  return {};
}

Result<void> StagedFile::flush() {
  WritableFile* out = readyToFlush();
  if (!out) return flushed({});
  return flushed(out->flush());
}

WritableFile* StagedFile::readyToFlush() {
  if (out_ && carriedBeforeFlush() && carried_) carryThroughHandle();
  return out_.get();
}

Result<void> StagedFile::flushed(Result<void> flush) {
  if (!out_) return temporary_ ? Result<void>() : Result<void>(Failure(error::kInvalidParameter));
  if (!flush) {
    discard();
    return flush;
  }
  // Held until its move, so that nobody can write, delete or rename it
  // meanwhile; only a copy that is changed by its path is closed, and one
  // that is checked again before its move.
  if (changedAfterFlush_) {
    // Known by its id from now on, so that what is moved is what was written.
    if (hashing_) {
      const Result<FileId> id = out_->id();
      if (!id) {
        discard();
        return Failure(id.error());
      }
      id_ = *id;
    }
    out_.reset();
  } else if (digesting_) {
    const Result<FileId> id = out_->id();
    const std::optional<Sha256Digest> digest = digesting_->finish();
    digesting_.reset();
    if (id && digest) {
      id_ = *id;
      digest_ = *digest;
      out_.reset();
    } else if (carried_) {
      // Kept open after all: it gets what a held file gets before its flush.
      carryThroughHandle();
      if (const Result<void> again = out_->flush(); !again) {
        discard();
        return again;
      }
    }
  }
  return {};
}

Result<void> StagedFile::checkName() {
  if (!temporary_ || moved_) return Failure(error::kInvalidParameter);
  if (out_) return out_->checkName();
  // A file closed once on disk is checked as before its move, then closed
  // again: nothing it holds is left to chance until then.
  if (!id_ || !digest_) return {};
  Result<std::unique_ptr<WritableFile>> checked = openChecked();
  if (!checked) {
    discard();
    return Failure(checked.error());
  }
  return {};
}

Result<void> StagedFile::finish(const FinishNew& finish) {
  if (out_ || !temporary_ || !changedAfterFlush_) return Failure(error::kInvalidParameter);
  Result<void> finished = finish(temporary_->c_str());
  if (finished) finished = work_.files.flushFile(temporary_->c_str());
  // Its digest as finished, read back through the file of its id: its move
  // is then checked as a file closed once flushed is.
  if (finished && id_) finished = takeDigest();
  if (!finished) discard();
  return finished;
}

Result<void> StagedFile::takeDigest() {
  Result<std::unique_ptr<WritableFile>> opened =
      work_.files.reopenStaged(temporary_->c_str(), *id_);
  if (!opened) return Failure(opened.error());
  const std::unique_ptr<WritableFile> file = std::move(opened);
  const auto digest = DigestAndSize(*file, *hashing_);
  if (!digest) return Failure(digest.error());
  digest_ = digest->first;
  return {};
}

Result<std::unique_ptr<WritableFile>> StagedFile::openChecked() {
  Result<std::unique_ptr<WritableFile>> opened = Failure(error::kInvalidParameter);
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    if (attempt > 0) work_.clock.sleepMs(kMoveRetryMs);
    opened = work_.files.reopenStaged(temporary_->c_str(), *id_);
    if (opened || !Transient(opened.error())) break;
  }
  if (!opened) {
    // The name is not the tool's file now (or is still held by another
    // program): nothing of that name is removed.
    if (!Transient(opened.error())) temporary_.reset();
    return Failure(opened.error());
  }
  std::unique_ptr<WritableFile> file = std::move(opened);
  // The bytes read back through the open file, against the digest taken
  // while they were written.
  const auto digest = DigestAndSize(*file, *hashing_);
  if (!digest || digest->first != *digest_) {
    // The tool's own file, changed while it was closed or unreadable: removed
    // (its read-only attribute first, which would refuse that).
    if (!file->discard() && file->setAttributes(kAttributeNormal)) file->discard();
    temporary_.reset();
    return Failure(digest ? error::kDataChecksum : digest.error());
  }
  return file;
}

Result<void> StagedFile::reopen() {
  Result<std::unique_ptr<WritableFile>> file = openChecked();
  if (!file) return Failure(file.error());
  out_ = std::move(file);
  carryThroughHandle();
  return {};
}

Result<void> StagedFile::readyToMove() {
  if (!temporary_ || !carried_ || (out_ && changedAfterFlush_))
    return Failure(error::kInvalidParameter);
  if (!out_ && id_ && digest_) {
    // A copy changed after its flush is checked, then closed again and moved
    // by its name: held through its move, it would keep other programs from
    // reading the destination (a second copy of the tool its settings).
    const Result<void> ready = changedAfterFlush_ ? checkName() : reopen();
    if (!ready) {
      discard();
      return ready;
    }
  }
  return {};
}

Result<void> StagedFile::move() {
  if (const Result<void> ready = readyToMove(); !ready) return ready;
  Files& files = work_.files;
  const bool byHandle = out_ != nullptr;
  Result<void> move;
  const int attempts = changedAfterFlush_ ? kStampMoveAttempts : kMoveAttempts;
  for (int attempt = 0; attempt < attempts && !moved_; ++attempt) {
    if (attempt > 0) work_.clock.sleepMs(kMoveRetryMs);
    // The held file moves itself; a copy changed by its path moves by name.
    move = out_ ? out_->moveOver(destination()) : files.replace(temporary_->c_str(), destination());
    moved_ = move.ok();
    if (!moved_ && !Transient(move.error())) break;
  }
  if (!moved_) {
    discard();
    return move;
  }
  // Failing to carry them does not undo the replacement.
  if (changedAfterFlush_ && !byHandle) {
    if (carried_->times) files.setTimes(destination(), *carried_->times);
    files.setAttributes(destination(), carried_->attributes);
  }
  return {};
}

WritableFile* StagedFile::movedFile() {
  return moved_ ? out_.get() : nullptr;
}

Result<void> StagedFile::movedFlushed(Result<void> flush) {
  if (!moved_) return Failure(error::kInvalidParameter);
  out_.reset();
  return flush;
}

Result<void> StagedFile::commit() {
  if (const Result<void> moved = move(); !moved) return moved;
  WritableFile* file = movedFile();
  return file ? movedFlushed(file->flush()) : Result<void>();
}

Result<void> StagedFile::scheduleAtRestart() {
  if (const Result<void> ready = readyToMove(); !ready) return ready;
  if (changedAfterFlush_) {
    // Failing to carry them does not stop the replacement.
    if (carried_->times) work_.files.setTimes(temporary_->c_str(), *carried_->times);
    work_.files.setAttributes(temporary_->c_str(), carried_->attributes);
  }
  const Result<void> scheduled = work_.files.replaceAtRestart(temporary_->c_str(), destination());
  if (!scheduled) {
    discard();
    return scheduled;
  }
  moved_ = true;  // the system moves it at the next start
  out_.reset();   // closed, and kept
  return {};
}

void StagedFile::discard() {
  if (moved_ || !temporary_) return;
  Result<void> removed;
  if (out_) {
    // Deleted when the handle closes, without opening its name again. The
    // system refuses that for a read-only file: its attribute goes first.
    removed = out_->discard();
    if (!removed && out_->setAttributes(kAttributeNormal)) removed = out_->discard();
    out_.reset();
  } else {
    removed = work_.files.removeRegularFile(temporary_->c_str());
  }
  if (!removed) {
    RecordLine line(work_.record, RecordLevel::kWarning);
    line << "the tool's own file ";
    line.value(temporary_->view()) << " could not be removed (the next run removes it): ";
    line.error(removed.error());
  }
  temporary_.reset();
}

}  // namespace kvr
