#include "platform/win32_device_read.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/wait_times.h"

namespace skeldarn {

namespace {

constexpr auto kDeviceWaitMilliseconds = static_cast<DWORD>(kDeviceWait.count());
// How long a read that was called back is given to come back.
constexpr DWORD kCancelGraceMilliseconds = 500;
constexpr std::size_t kWorkerChunk = 4096;

bool endsInput(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_PIPE_NOT_CONNECTED ||
         error == ERROR_OPERATION_ABORTED;
}

DWORD asked(std::size_t count) { return count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count); }

}  // namespace

// A thread of its own that makes the read, for devices that know no
// timeout: the run waits for it a bounded time instead.
struct BoundedDeviceRead::Worker {
  HANDLE device = nullptr;
  HANDLE thread = nullptr;
  HANDLE wake = nullptr;
  HANDLE done = nullptr;
  bool stop = false;
  std::uint8_t buffer[kWorkerChunk];
  DWORD count = 0;
  DWORD got = 0;
  DWORD error = 0;

  static DWORD WINAPI run(void* self) {
    auto* worker = static_cast<Worker*>(self);
    for (;;) {
      WaitForSingleObject(worker->wake, INFINITE);
      if (worker->stop) return 0;
      worker->got = 0;
      worker->error = ReadFile(worker->device, worker->buffer, worker->count, &worker->got, nullptr) ? 0 : GetLastError();
      SetEvent(worker->done);
    }
  }
};

BoundedDeviceRead::BoundedDeviceRead(void* handle) : handle_(handle), way_(Way::Worker) {
  DCB state{};
  state.DCBlength = sizeof state;
  if (GetCommState(handle, &state)) {
    // A serial port waits for its first byte at most this long, and gives
    // what has come as soon as anything has.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = kDeviceWaitMilliseconds;
    if (SetCommTimeouts(handle, &timeouts)) way_ = Way::Serial;
    return;
  }
  DWORD available = 0;
  if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || endsInput(GetLastError())) way_ = Way::Pipe;
}

BoundedDeviceRead::~BoundedDeviceRead() {
  if (!worker_ || workerStuck_) return;  // a stuck worker still uses its state: it lives until the process ends
  worker_->stop = true;
  SetEvent(worker_->wake);
  WaitForSingleObject(worker_->thread, INFINITE);
  CloseHandle(worker_->thread);
  CloseHandle(worker_->wake);
  CloseHandle(worker_->done);
  delete worker_;
}

bool BoundedDeviceRead::read(std::uint8_t* buffer, std::size_t count, std::uint32_t& got, std::uint32_t& error) {
  got = 0;
  error = 0;
  if (ended_ || count == 0) return true;
  bool ok = true;
  switch (way_) {
    case Way::Serial: {
      DWORD taken = 0;
      if (ReadFile(handle_, buffer, asked(count), &taken, nullptr)) {
        got = taken;
      } else if (!endsInput(GetLastError())) {
        error = GetLastError();
        ok = false;
      }
      break;
    }
    case Way::Pipe: ok = readPipe(buffer, count, got, error); break;
    case Way::Worker: ok = readByWorker(buffer, count, got, error); break;
  }
  // Silence as long as the wait is the end: it is not waited for again.
  if (ok && got == 0) ended_ = true;
  return ok;
}

bool BoundedDeviceRead::readPipe(std::uint8_t* buffer, std::size_t count, std::uint32_t& got, std::uint32_t& error) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeviceWaitMilliseconds);
  DWORD pause = 1;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handle_, nullptr, 0, nullptr, &available, nullptr)) {
      DWORD failure = GetLastError();
      if (endsInput(failure)) return true;
      error = failure;
      return false;
    }
    if (available > 0) {
      // Only what is there: the read cannot wait.
      DWORD taken = 0;
      if (!ReadFile(handle_, buffer, std::min(asked(count), available), &taken, nullptr)) {
        DWORD failure = GetLastError();
        if (endsInput(failure)) return true;
        error = failure;
        return false;
      }
      got = taken;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return true;
    Sleep(pause);
    pause = std::min<DWORD>(pause * 2, 20);
  }
}

bool BoundedDeviceRead::readByWorker(std::uint8_t* buffer, std::size_t count, std::uint32_t& got,
                                     std::uint32_t& error) {
  if (!worker_) {
    auto* worker = new Worker;
    worker->device = handle_;
    worker->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    worker->done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (worker->wake && worker->done) worker->thread = CreateThread(nullptr, 0, &Worker::run, worker, 0, nullptr);
    if (!worker->thread) {
      DWORD failure = GetLastError();
      if (worker->wake) CloseHandle(worker->wake);
      if (worker->done) CloseHandle(worker->done);
      delete worker;
      error = failure ? failure : ERROR_NOT_ENOUGH_MEMORY;
      return false;
    }
    worker_ = worker;
  }
  worker_->count = static_cast<DWORD>(std::min(count, kWorkerChunk));
  SetEvent(worker_->wake);
  if (WaitForSingleObject(worker_->done, kDeviceWaitMilliseconds) != WAIT_OBJECT_0) {
    // Silent too long: called back where the system can, else left behind.
    CancelSynchronousIo(worker_->thread);
    if (WaitForSingleObject(worker_->done, kCancelGraceMilliseconds) != WAIT_OBJECT_0) {
      workerStuck_ = true;
      return true;
    }
  }
  if (worker_->error != 0 && !endsInput(worker_->error)) {
    error = worker_->error;
    return false;
  }
  got = worker_->got;
  std::memcpy(buffer, worker_->buffer, got);
  return true;
}

}  // namespace skeldarn
