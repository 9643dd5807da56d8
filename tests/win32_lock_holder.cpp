// Another Windows run writing a file, for the tests that run both builds on
// one folder: opens FILE for writing as the program does (so it holds the
// program's lock), appends FIRST, makes MARKER, waits MS milliseconds,
// appends SECOND and closes.
//   win32_lock_holder FILE MARKER MS FIRST SECOND
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32_os.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: win32_lock_holder FILE MARKER MS FIRST SECOND\n");
    return 2;
  }
  skeldarn::Win32Os os;
  skeldarn::OsResult opened = os.openFile(argv[1], skeldarn::FileAccess::ReadWrite);
  if (opened.failed()) {
    std::fprintf(stderr, "cannot open %s: code %u\n", argv[1], opened.errorCode);
    return 1;
  }
  auto handle = static_cast<std::uint16_t>(opened.value);
  auto append = [&](const std::string& bytes) {
    os.seekFile(handle, 0, skeldarn::SeekOrigin::End);
    return os.writeFile(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()).value == bytes.size();
  };
  if (!append(argv[4])) return 1;
  HANDLE marker = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  Sleep(static_cast<DWORD>(std::atoi(argv[3])));
  if (!append(argv[5])) return 1;
  return os.closeFile(handle).failed() ? 1 : 0;
}
