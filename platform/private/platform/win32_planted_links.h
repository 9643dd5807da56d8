#pragma once
// The rule against ways another account steered, on Windows: a run as an
// administrator or SYSTEM never follows a symbolic link, junction or mount
// point that an account other than its own (or the system's) made, since
// whoever may write a folder on the way could make one lead anywhere.

#include <string>

namespace skeldarn {

// Whether this process runs as an administrator (elevated, or a member of
// the Administrators group) or as SYSTEM.
bool runsPrivileged();

struct LinksOnTheWay {
  bool any = false;      // a link, junction or mount point stands on the way
  bool planted = false;  // one of them is another account's, and the run is privileged
};

// The links on the way of a name as the system is given it, from the first
// folder below the root to the name itself, as far as the way exists.
// Unless `always`, an unprivileged run looks at nothing: no link refuses it.
LinksOnTheWay linksOnTheWay(const std::wstring& name, bool always);

}  // namespace skeldarn
