#pragma once
// How a configured name becomes a Windows file name. The name's bytes are
// taken as UTF-8 when they all are valid UTF-8; otherwise the whole name is
// read in the fallback code page (the console's, else the OEM code page,
// which is what DOS-era files were written in). Windows itself ignores case
// and takes both \ and / as separators, so nothing else is changed.

#include <optional>
#include <string>
#include <string_view>

namespace skeldarn {

// None when the bytes are no name in the fallback code page either (an
// invalid sequence in UTF-8 or a double-byte code page): put in with a
// replacement character, two different names would be one file.
std::optional<std::wstring> windowsName(std::string_view name, unsigned fallbackCodePage);

// The code page for names that are not UTF-8.
unsigned nameFallbackCodePage();

// A Windows name as UTF-8, for reports.
std::string utf8Name(const std::wstring& name);

// The name a new file is created under: its last component in capitals
// (a to z only), the directories as written. Applied to the decoded name:
// in a double-byte code page a trail byte may be a letter's byte.
std::wstring withCapitalLastComponent(std::wstring_view name);

// Whether a component of the name is longer than the system keeps: 255
// UTF-16 units, or, where names end up as UTF-8 on a POSIX file system
// (under Wine, which cuts them silently), 255 bytes of UTF-8.
bool hasOverlongComponent(const std::wstring& name, bool utf8Limit);

// True under Wine, which keeps names as UTF-8 on the host's file system.
bool namesKeptAsUtf8();

// The name as a full path, as the system makes it; the name itself when
// the system cannot.
std::wstring fullPath(const std::wstring& name);

// A full path in the form that lifts the 260-character limit (\\?\ or
// \\?\UNC\) when it is that long; shorter ones and device paths as they are.
std::wstring longPathForm(const std::wstring& fullPath);

}  // namespace skeldarn
