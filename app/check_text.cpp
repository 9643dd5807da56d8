/*
 * Builds the pieces of wording the report is put together from: counts, lists, waits and wrapped
 * warnings. The functions keep no state between calls, so their order does not matter.
 */
#include "app/check_text.h"

#include "app/shown_value.h"

namespace skeldarn {

std::string quoted(const StringValue& value) { return quoted(value.view()); }

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string listed(const std::vector<std::string>& items) {
  std::string words;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The first item is tested before the last, so a single item gets no "and"; an empty list
    // gives an empty string.
    words += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return words;
}

std::string listedWarning(std::string_view text) {
  constexpr std::size_t kWidth = 80;
  constexpr std::string_view kFirst = "  - ", kNext = "    ";
  std::string out(kFirst);
  std::size_t column = kFirst.size();
  bool quoted = false;
  std::size_t wordStart = 0;
  // Runs one step past the end, so the last word is written even if a quote is still open.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      if (text[i] == '"') quoted = !quoted;
      if (text[i] != ' ' || quoted) continue;
    }
    const std::string_view word = text.substr(wordStart, i - wordStart);
    wordStart = i + 1;
    // Leading, trailing and repeated blanks give empty words, which are dropped.
    if (word.empty()) continue;
    // Columns, not bytes: a UTF-8 character's later bytes take none.
    std::size_t width = 0;
    for (char c : word) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // True for the first word alone, which follows the bullet directly however wide it is.
    const bool lineStart = column == kFirst.size() && out.size() == kFirst.size();
    // The 1 is the blank: from column 70, a word of 9 columns still fits, one of 10 wraps.
    if (!lineStart && column + 1 + width > kWidth) {
      out += '\n';
      out += kNext;
      column = kNext.size();
    } else if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += width;
  }
  return out + "\n";
}

std::string aboutWords(std::chrono::seconds wait) {
  // Small counts in words, as a sentence has them; larger ones in digits.
  constexpr std::string_view kWords[] = {"zero", "one", "two", "three", "four", "five", "six",
                                         "seven", "eight", "nine", "ten", "eleven", "twelve"};
  const auto count = wait.count();
  // Counts from 0 to 12 index the table; 13 gives "about 13 seconds", and negative counts use
  // digits too.
  const std::string number = count >= 0 && static_cast<std::size_t>(count) < std::size(kWords)
                                 ? std::string(kWords[count])
                                 : std::to_string(count);
  return "about " + number + (count == 1 ? " second" : " seconds");
}

}  // namespace skeldarn
