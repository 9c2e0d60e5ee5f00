// SHA-256 from the processor's SHA instructions where it has them, else from
// the system's cryptographic service provider (CryptoAPI in ADVAPI32, which
// every Windows program may import from the system folder). The provider's
// own DLL is loaded from the system folder when the first computation starts,
// after the tool has restricted where DLLs come from.
#include <windows.h>
// windows.h leaves the cryptographic API out under WIN32_LEAN_AND_MEAN.
#include <wincrypt.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "platform/UniqueHandle.h"
#include "platform/Win32Handles.h"
#include "platform/Win32Platform.h"
#include "platform/Win32Sha256Instructions.h"

namespace kvr::win32 {
namespace {

struct HashTraits {
  using Handle = HCRYPTHASH;
  static Handle Invalid() { return 0; }
  static void Close(Handle handle) { CryptDestroyHash(handle); }
};
using HashHandle = UniqueHandle<HashTraits>;

// The most bytes one CryptHashData call is given (its length is a DWORD).
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
// The most bytes queued for the hashing thread at a time, and in one block.
constexpr std::size_t kMostQueued = 8u << 20;
constexpr std::size_t kMostPerBlock = 1u << 20;
constexpr SIZE_T kWorkerStack = 64 * 1024;

bool HashInline(HCRYPTHASH hash, const BYTE* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = std::min(size, kMostPerCall);
    if (!CryptHashData(hash, bytes, static_cast<DWORD>(piece), 0)) return false;
    bytes += piece;
    size -= piece;
  }
  return true;
}

// A computation of the provider's, hashing the bytes as they are given.
class ProviderSha256 : public Sha256 {
 public:
  explicit ProviderSha256(HashHandle hash) : hash_(std::move(hash)) {}

  bool update(const void* data, std::size_t size) override {
    if (hash_ && !HashInline(hash_.get(), static_cast<const BYTE*>(data), size)) hash_.reset();
    return hash_.valid();
  }

  std::optional<Sha256Digest> finish() override {
    Sha256Digest digest{};
    DWORD length = static_cast<DWORD>(digest.size());
    const bool done = hash_ &&
                      CryptGetHashParam(hash_.get(), HP_HASHVAL, digest.data(), &length, 0) &&
                      length == digest.size();
    hash_.reset();
    if (!done) return std::nullopt;
    return digest;
  }

 private:
  HashHandle hash_;
};

// One computation's share of the hashing thread: how many of its blocks wait
// and whether one failed. Both change only under the worker's lock.
struct Job {
  Sha256* computation = nullptr;
  std::size_t pending = 0;
  bool failed = false;
};

}  // namespace

// Hashes queued blocks on a thread of its own, in the order they came, so
// that hashing a source overlaps reading it and writing the copy. A block is
// a copy of the caller's bytes; at most kMostQueued wait at a time.
class Win32Hashing::Worker {
 public:
  Worker() {
    InitializeSRWLock(&lock_);
    InitializeConditionVariable(&changed_);
  }
  ~Worker() {
    if (!thread_) return;
    AcquireSRWLockExclusive(&lock_);
    stopping_ = true;
    WakeAllConditionVariable(&changed_);
    ReleaseSRWLockExclusive(&lock_);
    WaitForSingleObject(thread_.get(), INFINITE);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // False when no thread can be had: computations then hash as they go.
  bool start() {
    thread_ = KernelHandle(
        CreateThread(nullptr, kWorkerStack, Run, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    return thread_.valid();
  }

  // Queues a copy of these bytes for `job`, waiting while the queue is full.
  // False when an earlier block of the job failed.
  bool queue(Job& job, const BYTE* bytes, std::size_t size) {
    while (size > 0) {
      const std::size_t piece = std::min(size, kMostPerBlock);
      Block block{&job, std::vector<BYTE>(bytes, bytes + piece)};
      AcquireSRWLockExclusive(&lock_);
      while (queued_ > 0 && queued_ + piece > kMostQueued && !job.failed)
        SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
      const bool failed = job.failed;
      if (!failed) {
        queued_ += piece;
        ++job.pending;
        blocks_.push_back(std::move(block));
        WakeAllConditionVariable(&changed_);
      }
      ReleaseSRWLockExclusive(&lock_);
      if (failed) return false;
      bytes += piece;
      size -= piece;
    }
    return true;
  }

  // Waits until every block of `job` is hashed; false when one failed.
  bool drain(Job& job) {
    AcquireSRWLockExclusive(&lock_);
    while (job.pending > 0) SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
    const bool failed = job.failed;
    ReleaseSRWLockExclusive(&lock_);
    return !failed;
  }

 private:
  struct Block {
    Job* job;
    std::vector<BYTE> bytes;
  };

  static DWORD WINAPI Run(void* parameter) {
    static_cast<Worker*>(parameter)->hashQueued();
    return 0;
  }

  void hashQueued() {
    AcquireSRWLockExclusive(&lock_);
    for (;;) {
      while (blocks_.empty() && !stopping_)
        SleepConditionVariableSRW(&changed_, &lock_, INFINITE, 0);
      if (blocks_.empty()) break;
      Block block = std::move(blocks_.front());
      blocks_.pop_front();
      const bool skip = block.job->failed;
      ReleaseSRWLockExclusive(&lock_);
      const bool done =
          skip || block.job->computation->update(block.bytes.data(), block.bytes.size());
      AcquireSRWLockExclusive(&lock_);
      if (!done) block.job->failed = true;
      --block.job->pending;
      queued_ -= block.bytes.size();
      WakeAllConditionVariable(&changed_);
    }
    ReleaseSRWLockExclusive(&lock_);
  }

  SRWLOCK lock_;
  CONDITION_VARIABLE changed_;
  std::deque<Block> blocks_;  // under lock_, as are queued_, stopping_ and every Job
  std::size_t queued_ = 0;
  bool stopping_ = false;
  KernelHandle thread_;
};

namespace {

// A computation whose bytes are hashed on the worker's thread, in order;
// without a worker, as they come.
class QueuedSha256 : public Sha256 {
 public:
  QueuedSha256(std::unique_ptr<Sha256> computation, Win32Hashing::Worker* worker)
      : computation_(std::move(computation)), worker_(worker) {
    job_.computation = computation_.get();
  }
  // The computation ends only once the worker is done with it.
  ~QueuedSha256() override {
    if (worker_) worker_->drain(job_);
  }

  bool update(const void* data, std::size_t size) override {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    if (!computation_) return false;
    if (worker_ ? !worker_->queue(job_, bytes, size) : !computation_->update(bytes, size)) {
      if (worker_) worker_->drain(job_);
      computation_.reset();
    }
    return computation_ != nullptr;
  }

  std::optional<Sha256Digest> finish() override {
    if (worker_ && computation_ && !worker_->drain(job_)) computation_.reset();
    if (!computation_) return std::nullopt;
    const std::optional<Sha256Digest> digest = computation_->finish();
    computation_.reset();
    return digest;
  }

 private:
  std::unique_ptr<Sha256> computation_;
  Win32Hashing::Worker* worker_;
  Job job_;
};

}  // namespace

Win32Hashing::Win32Hashing(Source source)
    : processor_(source == Source::kFastest && ProcessorHasSha256()) {}

Win32Hashing::~Win32Hashing() {
  worker_.reset();  // every computation has ended: the thread only waits
  if (provider_ != 0) CryptReleaseContext(static_cast<HCRYPTPROV>(provider_), 0);
}

std::unique_ptr<Sha256> Win32Hashing::startSha256() {
  // The processor's instructions hash faster than a copy reads: its bytes
  // are hashed as they come, since handing them to another thread would cost
  // more than hashing them.
  if (processor_) return StartProcessorSha256();
  // One context for every computation, with no key container: nothing is
  // left behind on the PC.
  if (provider_ == 0) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
      return nullptr;
    provider_ = static_cast<std::uintptr_t>(provider);
  }
  HCRYPTHASH rawHash = 0;
  if (!CryptCreateHash(static_cast<HCRYPTPROV>(provider_), CALG_SHA_256, 0, 0, &rawHash))
    return nullptr;
  auto computation = std::make_unique<ProviderSha256>(HashHandle(rawHash));
  // The hashing thread, started with the first computation; without it
  // every computation hashes as its bytes come.
  if (!worker_ && !workerRefused_) {
    worker_ = std::make_unique<Worker>();
    if (!worker_->start()) {
      worker_.reset();
      workerRefused_ = true;
    }
  }
  return std::make_unique<QueuedSha256>(std::move(computation), worker_.get());
}

}  // namespace kvr::win32
