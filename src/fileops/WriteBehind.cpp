/*
 * Runs the pipe as a ring: block n uses buffer and job slot n modulo the slot count, and
 * FSubmitted and FCompleted count blocks. One slim lock guards them, with two condition variables:
 * FWork wakes the worker and FDone wakes the caller. Without a worker thread, Submit processes
 * each block itself.
 */
#include "fileops/WriteBehind.h"

#include <system_error>

#include "fileops/CRC32.h"

namespace {
double Now() {
  LARGE_INTEGER t, f;
  QueryPerformanceCounter(&t);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}
struct TLocked {
  explicit TLocked(SRWLOCK& lock) : Lock(lock) { AcquireSRWLockExclusive(&Lock); }
  ~TLocked() { ReleaseSRWLockExclusive(&Lock); }
  SRWLOCK& Lock;
};
}  // namespace

TWriteBehind::TWriteBehind(DWORD blockSize, unsigned slots)
    : FBlockSize(blockSize), FBuffers(slots < 2 ? 2 : slots, std::vector<char>(blockSize)), FJobs(FBuffers.size()) {
  try {
    // std::thread throws system_error when no thread can start; FWorker then stays unjoinable,
    // which every method takes as the synchronous mode.
    FWorker = std::thread([this] { WorkerLoop(); });
  } catch (const std::system_error&) {
    // No thread: Submit does the work itself.
  }
}

TWriteBehind::~TWriteBehind() {
  if (!FWorker.joinable()) return;
  Finish();
  {
    TLocked l(FLock);
    // The worker leaves only once stopped with an empty queue, and Finish already emptied it.
    FStop = true;
  }
  WakeConditionVariable(&FWork);
  FWorker.join();
}

void TWriteBehind::Begin(TSink sink, bool sum, uint32_t crc) {
  // Waiting first means no block of the old run is written through the sink replaced here.
  Finish();
  TLocked l(FLock);
  FSink = std::move(sink);
  FSum = sum;
  FCrc = crc;
  FError = 0;
  FDoneBytes = 0;
}

char* TWriteBehind::NextBuffer() {
  TLocked l(FLock);
  // The buffer of this block held the block FJobs.size() before it.
  if (FSubmitted - FCompleted >= FJobs.size()) {
    const double from = Now();
    while (FSubmitted - FCompleted >= FJobs.size()) {
      FCallerWaits = true;
      SleepConditionVariableSRW(&FDone, &FLock, INFINITE, 0);
    }
    FTimes.CallerWaits += Now() - from;
  }
  FCallerWaits = false;
  return FBuffers[FSubmitted % FBuffers.size()].data();
}

void TWriteBehind::Submit(DWORD count, DWORD skip) {
  TJob job;
  // FSubmitted has not moved since NextBuffer, so this is the buffer it gave; count is clamped to
  // the block size and skip to count.
  job.Data = FBuffers[FSubmitted % FBuffers.size()].data();
  job.Count = count > FBlockSize ? FBlockSize : count;
  job.Skip = skip > job.Count ? job.Count : skip;
  if (!FWorker.joinable()) {
    {
      TLocked l(FLock);
      ++FSubmitted;
    }
    // After a failure, later blocks are counted as completed but dropped.
    Complete(job, Process(job, FError != 0));
    return;
  }
  bool wake;
  {
    TLocked l(FLock);
    FJobs[FSubmitted % FJobs.size()] = job;
    ++FSubmitted;
    // The worker is woken only when it sleeps.
    wake = FWorkerWaits;
  }
  if (wake) WakeConditionVariable(&FWork);
}

int64_t TWriteBehind::TakeDone() {
  TLocked l(FLock);
  int64_t n = FDoneBytes;
  FDoneBytes = 0;
  return n;
}

DWORD TWriteBehind::Error() {
  TLocked l(FLock);
  return FError;
}

uint32_t TWriteBehind::Finish() {
  TLocked l(FLock);
  if (FCompleted != FSubmitted) {
    const double from = Now();
    while (FCompleted != FSubmitted) {
      FCallerWaits = true;
      SleepConditionVariableSRW(&FDone, &FLock, INFINITE, 0);
    }
    FTimes.CallerWaits += Now() - from;
  }
  FCallerWaits = false;
  return FCrc;
}

DWORD TWriteBehind::Process(const TJob& job, bool dropped) {
  if (dropped) return 0;
  const double start = Now();
  if (FSum) FCrc = CRC32Update(FCrc, job.Data, job.Count);
  const double summed = Now();
  FTimes.Summing += summed - start;
  // A block made only of skipped bytes is summed but not written, and still counts as done.
  if (job.Count <= job.Skip) return 0;
  const DWORD error = FSink ? FSink(job.Data + job.Skip, job.Count - job.Skip) : 0;
  FTimes.Writing += Now() - summed;
  return error;
}

void TWriteBehind::Complete(const TJob& job, DWORD error) {
  bool wake;
  {
    TLocked l(FLock);
    // Only the first error is kept; after it no bytes are added to FDoneBytes.
    if (error && !FError) FError = error;
    else if (!error && !FError) FDoneBytes += job.Count;
    ++FCompleted;
    wake = FCallerWaits;
  }
  if (wake) WakeConditionVariable(&FDone);
}

void TWriteBehind::WorkerLoop() {
  for (;;) {
    TJob job;
    bool dropped;
    {
      TLocked l(FLock);
      while (FCompleted == FSubmitted && !FStop) {
        FWorkerWaits = true;
        SleepConditionVariableSRW(&FWork, &FLock, INFINITE, 0);
      }
      FWorkerWaits = false;
      if (FCompleted == FSubmitted) return;
      // The error is read under the lock, but the block is processed outside it, so the caller can
      // fill other buffers meanwhile.
      job = FJobs[FCompleted % FJobs.size()];
      dropped = FError != 0;
    }
    Complete(job, Process(job, dropped));
  }
}
