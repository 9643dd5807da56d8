#include "platform/win32_error_table.h"

#include <windows.h>

#include <array>
#include <utility>

#include "platform/os_interface.h"

namespace skeldarn {

namespace {

constexpr std::uint16_t kFunctionNotSupported = 1;
constexpr std::uint16_t kDataError = 23;

// Codes after the DOS range, by what they mean for a file request.
constexpr std::array<std::pair<std::uint32_t, std::uint16_t>, 19> kLater = {{
    // A bad or too long name is a path that cannot be found, as on Linux.
    {ERROR_INVALID_NAME, dos::kPathNotFound},
    {ERROR_BAD_PATHNAME, dos::kPathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, dos::kPathNotFound},
    {ERROR_DIRECTORY, dos::kPathNotFound},
    {ERROR_CANT_RESOLVE_FILENAME, dos::kPathNotFound},  // a loop of links
    {ERROR_BAD_NETPATH, dos::kPathNotFound},
    {ERROR_BAD_NET_NAME, dos::kPathNotFound},
    // A create that finds the file there after all.
    {ERROR_FILE_EXISTS, dos::kAccessDenied},
    {ERROR_ALREADY_EXISTS, dos::kAccessDenied},
    {ERROR_CANNOT_MAKE, dos::kAccessDenied},
    {ERROR_NETWORK_ACCESS_DENIED, dos::kAccessDenied},
    {ERROR_CANT_ACCESS_FILE, dos::kAccessDenied},
    {ERROR_USER_MAPPED_FILE, dos::kSharingViolation},
    {ERROR_PIPE_BUSY, dos::kSharingViolation},
    {ERROR_NO_SYSTEM_RESOURCES, dos::kNotEnoughMemory},
    {ERROR_NOT_SUPPORTED, kFunctionNotSupported},
    {ERROR_FILE_CORRUPT, kDataError},
    // Out of space on anything but a write (a create on a full disk); a
    // write reports it as a short write instead.
    {ERROR_DISK_FULL, dos::kGeneralFailure},
    {ERROR_HANDLE_DISK_FULL, dos::kGeneralFailure},
}};

}  // namespace

std::uint16_t dosCodeForWin32Error(std::uint32_t error) {
  // ERROR_OUTOFMEMORY sits in the shared range with a meaning DOS lacks.
  if (error == ERROR_OUTOFMEMORY) return dos::kNotEnoughMemory;
  if (error >= 1 && error <= 33) return static_cast<std::uint16_t>(error);
  for (const auto& [code, dosCode] : kLater) {
    if (code == error) return dosCode;
  }
  return dos::kGeneralFailure;
}

bool isDiskFullError(std::uint32_t error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

}  // namespace skeldarn
