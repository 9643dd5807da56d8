#include "platform/win32_planted_links.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32_names.h"

namespace skeldarn {

namespace {

using Sid = std::vector<BYTE>;

Sid copied(PSID sid) {
  if (!sid || !IsValidSid(sid)) return {};
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return Sid(bytes, bytes + GetLengthSid(sid));
}

Sid wellKnown(WELL_KNOWN_SID_TYPE type) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(type, nullptr, sid, &size)) return {};
  return copied(sid);
}

bool same(const Sid& sid, PSID other) {
  return !sid.empty() && EqualSid(const_cast<BYTE*>(sid.data()), other);
}

struct RunAccount {
  bool privileged = false;
  // The owners whose links such a run follows: its own user, and the
  // system's accounts, which own the links Windows itself makes.
  std::vector<Sid> trusted;
};

RunAccount lookUpRunAccount() {
  RunAccount account;
  const Sid system = wellKnown(WinLocalSystemSid), administrators = wellKnown(WinBuiltinAdministratorsSid);
  account.trusted = {system, administrators};
  PSID installer = nullptr;
  if (ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &installer)) {
    account.trusted.push_back(copied(installer));
    LocalFree(installer);
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return account;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  bool isSystem = false;
  if (size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    account.trusted.push_back(copied(sid));
    isSystem = same(system, sid);
  }
  TOKEN_ELEVATION elevation{};
  bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated;
  CloseHandle(token);
  // A filtered administrator's token holds the group for denying only,
  // which the membership test leaves out.
  BOOL member = FALSE;
  if (!administrators.empty() && !CheckTokenMembership(nullptr, const_cast<BYTE*>(administrators.data()), &member)) {
    member = FALSE;
  }
  account.privileged = elevated || member || isSystem;
  return account;
}

const RunAccount& runAccount() {
  static const RunAccount account = lookUpRunAccount();
  return account;
}

// Where the folders below the root begin: after the drive's "C:\", the
// share's "\\server\share\" or the volume's "\\?\Volume{...}\". npos for a
// device, or a name that starts nowhere the system names.
std::size_t rootLength(const std::wstring& full) {
  auto after = [&](std::size_t from, int separators) {
    std::size_t at = from;
    for (int i = 0; i < separators; ++i) {
      at = full.find(L'\\', at);
      if (at == std::wstring::npos) return std::wstring::npos;
      ++at;
    }
    return at;
  };
  if (full.rfind(L"\\\\.\\", 0) == 0) return std::wstring::npos;
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) return after(8, 2);
  if (full.rfind(L"\\\\?\\", 0) == 0) {
    if (full.size() >= 7 && full[5] == L':' && full[6] == L'\\') return 7;
    return after(4, 1);
  }
  if (full.rfind(L"\\\\", 0) == 0) return after(2, 2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return 3;
  return std::wstring::npos;
}

enum class Link : std::uint8_t { None, Trusted, Planted };

// What the entry at `path` (whose attributes say it is a reparse point) is:
// a link is a reparse point that stands for another name (symbolic links,
// junctions, mount points); others (a cloud file's placeholder, say) are
// files like any. A link whose owner cannot be told is not trusted.
Link linkAt(const std::wstring& path, const RunAccount& account) {
  HANDLE entry = CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return Link::Planted;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsReparseTagNameSurrogate(tag.ReparseTag)) {
    CloseHandle(entry);
    return Link::None;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  Link link = Link::Planted;
  if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) == ERROR_SUCCESS &&
      owner) {
    for (const Sid& sid : account.trusted) {
      if (same(sid, owner)) link = Link::Trusted;
    }
  }
  if (descriptor) LocalFree(descriptor);
  CloseHandle(entry);
  return link;
}

}  // namespace

bool runsPrivileged() { return runAccount().privileged; }

LinksOnTheWay linksOnTheWay(const std::wstring& name, bool always) {
  LinksOnTheWay links;
  const RunAccount& account = runAccount();
  if (!always && !account.privileged) return links;
  const std::wstring full = fullPath(name);
  const std::size_t root = rootLength(full);
  if (root == std::wstring::npos) return links;
  for (std::size_t end = root; end <= full.size(); ++end) {
    if (end < full.size() && full[end] != L'\\') continue;
    if (end == root || full[end - 1] == L'\\') continue;
    const std::wstring way = longPathForm(full.substr(0, end));
    const DWORD attributes = GetFileAttributesW(way.c_str());
    // Nothing further is there to lead anywhere.
    if (attributes == INVALID_FILE_ATTRIBUTES) break;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    const Link link = linkAt(way, account);
    if (link == Link::None) continue;
    links.any = true;
    if (link == Link::Planted && account.privileged) {
      links.planted = true;
      break;
    }
  }
  return links;
}

}  // namespace skeldarn
