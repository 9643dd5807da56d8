#pragma once
// How a configured name becomes a Windows file name. The name's bytes are
// taken as UTF-8 when they all are valid UTF-8; otherwise the whole name is
// read in the fallback code page (the console's, else the OEM code page,
// which is what DOS-era files were written in). Windows itself ignores case
// and takes both \ and / as separators, so nothing else is changed.

#include <string>
#include <string_view>

namespace skeldarn {

std::wstring windowsName(std::string_view name, unsigned fallbackCodePage);

// The code page for names that are not UTF-8.
unsigned nameFallbackCodePage();

// A Windows name as UTF-8, for reports.
std::string utf8Name(const std::wstring& name);

// The name a new file is created under: its last component in capitals
// (ASCII a to z only), the directories as written.
std::string withCapitalLastComponent(std::string_view name);

}  // namespace skeldarn
