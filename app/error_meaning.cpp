#include "app/error_meaning.h"

namespace skeldarn {

std::string_view errorMeaning(std::int32_t number) {
  switch (number) {
    case 5: return "bad record length";
    case 7: return "out of memory";
    case 14: return "out of string space";
    case 15: return "a value longer than 32750 bytes";
    case 27: return "printer out of paper";
    case 51: return "internal failure reported by the system";
    case 52: return "channel not open";
    case 53: return "file not found";
    case 54: return "bad file mode";
    case 55: return "channel already open";
    case 57: return "device input/output failure";
    case 61: return "disk full";
    case 62: return "input past end";
    case 64: return "bad file name";
    case 67: return "too many open files";
    case 68: return "device or drive not available";
    case 70: return "write protection or sharing violation";
    case 71: return "drive not ready";
    case 72: return "disk media failure";
    case 74: return "not the same device";
    case 75: return "access refused";
    case 76: return "path not found";
    case 241: return "internal failure (damaged memory control)";
    default: return "unknown error";
  }
}

}  // namespace skeldarn
