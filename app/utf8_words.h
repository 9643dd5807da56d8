#pragma once
// The words of a command line that Windows hands over in UTF-16, as the
// UTF-8 the command line's rules read. Taken in the ANSI code page instead,
// a look-alike dash would arrive as a byte of that code page, or as a
// plain hyphen, and a copied "—check" would make a real run.

#include <string>
#include <vector>

namespace skeldarn {

// A lone surrogate becomes U+FFFD, as it names no character.
std::string utf8Of(const wchar_t* word);

std::vector<std::string> utf8Words(int argc, const wchar_t* const* argv);

}  // namespace skeldarn
