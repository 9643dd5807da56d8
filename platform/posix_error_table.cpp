/*
 * Folds host errno values, many to one, into the DOS error codes that callers report.
 */
#include "platform/posix_error_table.h"

#include <cerrno>

#include "platform/os_interface.h"

namespace skeldarn {

std::uint16_t dosCodeForErrno(int error) {
  switch (error) {
    case ENOENT: return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return dos::kAccessDenied;
    case EROFS: return dos::kWriteProtected;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpenFiles;
    case ENOMEM: return dos::kNotEnoughMemory;
    case EBUSY:
    case ETXTBSY: return dos::kSharingViolation;
    case EXDEV: return dos::kNotSameDevice;
    case ENXIO:
    case ENODEV: return dos::kUnknownUnit;
    case EBADF: return dos::kInvalidHandle;
    case EIO: return dos::kGeneralFailure;
    // Zero lands here too, so callers test for failure before converting: an error of 0 would come
    // back as kGeneralFailure, not as success.
    default: return dos::kGeneralFailure;
  }
}

}  // namespace skeldarn
