#pragma once
// Runs the built skeldarn.exe as a user would: in a folder of its own as the
// working directory, with standard input the null device, no console, and
// standard output and error captured, for a minute at most.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace skeldarn::testing {

struct BinaryOutcome {
  bool exited = false;
  DWORD status = 0xFFFFFFFF;
  std::string out, err;
};

// A program's full path: the build names it as the host does.
inline std::wstring fullPathOf(const char* built) {
  wchar_t full[MAX_PATH];
  GetFullPathNameW(std::filesystem::path(built).wstring().c_str(), MAX_PATH, full, nullptr);
  return std::wstring(full);
}
inline std::wstring programPath() {
  static std::wstring path = fullPathOf(SKELDARN_BINARY);
  return path;
}

inline std::string drain(HANDLE pipe) {
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(pipe);
  return bytes;
}

struct Started {
  PROCESS_INFORMATION process{};
  HANDLE out = nullptr, err = nullptr;
};

// Starts the program suspended, so several can be let go at once.
inline Started startBinary(const std::filesystem::path& dir, DWORD flags = DETACHED_PROCESS,
                           const std::wstring& arguments = L"", const std::wstring& program = programPath()) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Started started;
  HANDLE outWrite = nullptr, errWrite = nullptr;
  CreatePipe(&started.out, &outWrite, &inherit, 0);
  CreatePipe(&started.err, &errWrite, &inherit, 0);
  SetHandleInformation(started.out, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(started.err, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring commandLine = L"\"" + program + L"\"";
  if (!arguments.empty()) commandLine += L" " + arguments;
  auto create = [&] {
    return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags | CREATE_SUSPENDED,
                          nullptr, dir.wstring().c_str(), &startup, &started.process);
  };
  // Under a heavy load Wine now and then fails to make the process at all
  // (ERROR_INTERNAL_ERROR, before the program runs a single instruction):
  // that one start is made once more, and said on standard error. Any other
  // refusal stands.
  BOOL created = create();
  if (!created && GetLastError() == ERROR_INTERNAL_ERROR) {
    std::fprintf(stderr, "Wine failed to start %ls (ERROR_INTERNAL_ERROR); starting it once more\n", program.c_str());
    created = create();
  }
  if (!created) started.process = {};
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(in);
  return started;
}

// Waits for a started run at most `limit`, then ends it, so a hang fails the
// test instead of holding it: a run that is still going then has not exited.
inline BinaryOutcome finishWithin(Started& started, std::chrono::milliseconds limit) {
  BinaryOutcome outcome;
  if (!started.process.hProcess) {
    CloseHandle(started.out);
    CloseHandle(started.err);
    return outcome;
  }
  // Both pipes drain at once, so neither can fill up and stall the run.
  std::string outBytes, errBytes;
  std::thread outReader([&] { outBytes = drain(started.out); });
  std::thread errReader([&] { errBytes = drain(started.err); });
  outcome.exited = WaitForSingleObject(started.process.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  if (!outcome.exited) {
    TerminateProcess(started.process.hProcess, 0xDEAD);
    WaitForSingleObject(started.process.hProcess, 10000);
  }
  outReader.join();
  errReader.join();
  outcome.out = std::move(outBytes);
  outcome.err = std::move(errBytes);
  GetExitCodeProcess(started.process.hProcess, &outcome.status);
  CloseHandle(started.process.hProcess);
  CloseHandle(started.process.hThread);
  return outcome;
}

// The same by a deadline that several runs share.
inline BinaryOutcome finishBy(Started& started, std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return finishWithin(started, std::max(left, std::chrono::milliseconds(0)));
}

inline BinaryOutcome finish(Started& started) { return finishWithin(started, std::chrono::minutes(1)); }

// Runs in `dir` with `arguments`, ended when it takes longer than `limit`.
inline BinaryOutcome runBinaryWithin(const std::filesystem::path& dir, std::chrono::milliseconds limit,
                                     const std::wstring& arguments = L"", const std::wstring& program = programPath()) {
  Started started = startBinary(dir, DETACHED_PROCESS, arguments, program);
  if (started.process.hThread) ResumeThread(started.process.hThread);
  return finishWithin(started, limit);
}

inline BinaryOutcome runBinary(const std::filesystem::path& dir, const std::wstring& arguments = L"") {
  return runBinaryWithin(dir, std::chrono::minutes(1), arguments);
}

// Starts `count` runs in the same folder at the same moment.
inline std::vector<BinaryOutcome> runBinaryTogether(const std::filesystem::path& dir, int count) {
  std::vector<Started> runs;
  for (int i = 0; i < count; ++i) runs.push_back(startBinary(dir));
  for (auto& run : runs) {
    if (run.process.hThread) ResumeThread(run.process.hThread);
  }
  // One minute for them all: a hang fails at once, not once per run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<BinaryOutcome> outcomes;
  for (auto& run : runs) outcomes.push_back(finishBy(run, deadline));
  return outcomes;
}

}  // namespace skeldarn::testing
