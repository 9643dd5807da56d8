#pragma once
// A value shown to a person, on a terminal or in a mail: unambiguous, and
// with nothing a terminal would act on. Printable ASCII stands as it is;
// printable UTF-8 too, where the locale's character set is UTF-8 (on
// Windows, where the console's output code page is); every other byte is
// written as \r, \n, \t or \xHH.

#include <string>
#include <string_view>

namespace skeldarn {

// For a host whose character set the locale does not tell (Windows): whether
// printable UTF-8 is shown as it is. Said once, before anything is shown.
void showUtf8AsCharacters(bool shown);

// Between double quotes, a double quote in it written twice; the bytes
// written as escapes stand outside the quotes.
std::string quoted(std::string_view bytes);

// As it is, with its escapes in line: for a word shown between the single
// quotes of a refusal.
std::string shownInLine(std::string_view bytes);

}  // namespace skeldarn
