// The test programs' entry point on Windows. A crash ends the process with a
// failing status at once: no dialog, no debugger, and never an exit status
// of 0 that would let a crashed test pass.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

LONG WINAPI failOnCrash(EXCEPTION_POINTERS* crash) {
  std::fprintf(stderr, "crashed: exception 0x%08lx\n", crash->ExceptionRecord->ExceptionCode);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(failOnCrash);
  // A test starts the program this way to see that a crash fails it.
  if (argc == 2 && std::strcmp(argv[1], "--crash-probe") == 0) {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
