#include "fileio/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fileio/equal_line_scan.h"
#include "tests/fake_channel_set.h"
#include "tests/test_support.h"

namespace skeldarn {
namespace {

using testing::shown;

std::string widthName(SearchWidth width) { return "width " + std::to_string(static_cast<int>(width)); }

// Where the search finds the needle in the haystack, as an offset; npos for
// nowhere.
std::size_t placeOf(const NeedleSearch& search, std::string_view haystack) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(haystack.data());
  const std::uint8_t* found = search.find(bytes, haystack.size());
  return found ? static_cast<std::size_t>(found - bytes) : std::string_view::npos;
}

TEST(NeedleSearch, TheProcessorRunsEveryWidthUpToItsWidest) {
  std::vector<SearchWidth> widths = searchWidths();
  ASSERT_FALSE(widths.empty());
  EXPECT_EQ(widths.front(), SearchWidth::Plain);
  EXPECT_EQ(widths.back(), widestSearch());
  // A width the processor lacks is never run.
  EXPECT_LE(NeedleSearch("ab", SearchWidth::Avx2).width(), widestSearch());
}

struct SearchCase {
  std::string needle;
  std::string haystack;
  std::size_t expected;  // npos for none
};

std::string filler(std::size_t count) {
  std::string text;
  while (text.size() < count) text += "member-0001234-of-the-list\r\n";
  return text.substr(0, count);
}

const SearchCase kSearchCases[] = {
    {"", "abc", 0},
    {"\r", "ab\rc\r", 2},
    {"x\r", "abx\rx\r", 2},
    {"abc", "ab", std::string_view::npos},
    {"abc", "abc", 0},
    // Three of the needle's bytes in place, but not the rest.
    {"member-0001235-of-the-list\r", filler(300), std::string_view::npos},
    {"member-0001234-of-the-lisu\r", filler(300), std::string_view::npos},
    // The first place, not a later one.
    {"member-0001234-of-the-list\r", filler(300), 0},
    {"of-the-list\r", filler(300), 15},
    // At the last place a needle fits, past every whole block.
    {"tail\r", filler(131) + "tail\r", 131},
    {"tail\r", filler(64) + "tail\r", 64},
    {"tail\r", filler(64) + "tail", std::string_view::npos},
    // Bytes above 127, which a signed comparison would get wrong.
    {"\xe9t\xe9\r", filler(40) + "\xe9t\xe9\r", 40},
};

TEST(NeedleSearch, FindsTheFirstPlaceAtEveryWidth) {
  for (SearchWidth width : searchWidths()) {
    for (const SearchCase& c : kSearchCases) {
      NeedleSearch search(c.needle, width);
      EXPECT_EQ(placeOf(search, c.haystack), c.expected)
          << widthName(width) << ", needle [" << shown(c.needle) << "] in " << c.haystack.size() << " bytes";
    }
  }
}

// Up to a stop byte: the needle or the stop, whichever stands first.
TEST(NeedleSearch, FindsTheNeedleOrTheStopByteWhicheverComesFirst) {
  const SearchCase cases[] = {
      {"abc\r", filler(100) + "\x1a" + "abc\r", 100},
      {"abc\r", filler(100) + "abc\r\x1a", 100},
      {"abc\r", filler(100) + "abc\x1a", 103},  // past the last place the needle fits
      {"abc\r", filler(100), std::string_view::npos},
      {"\r", "ab\x1a\r", 2},
      {"x\r", "\x1a", 0},                       // shorter than the needle
      {"", "ab", 0},
  };
  for (SearchWidth width : searchWidths()) {
    for (const SearchCase& c : cases) {
      NeedleSearch search(c.needle, width);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.haystack.data());
      const std::uint8_t* found = search.findUpTo(0x1a, bytes, c.haystack.size());
      EXPECT_EQ(found ? static_cast<std::size_t>(found - bytes) : std::string_view::npos, c.expected)
          << widthName(width) << ", needle [" << shown(c.needle) << "] in ["
          << shown(c.haystack.substr(std::min<std::size_t>(95, c.haystack.size()))) << "]";
    }
  }
}

// The needle at every place of haystacks around the block sizes, among
// near misses (the needle with one byte changed): each width finds what a
// plain find does, and with a stop byte at every place too, whichever of
// the two comes first.
TEST(NeedleSearch, AgreesWithAPlainFindWhereverTheNeedleStands) {
  const std::string needles[] = {"a\r", "ab\r", "0042\r", "member-0000042-of-the-list\r",
                                 std::string(70, 'q') + "\r"};
  for (SearchWidth width : searchWidths()) {
    for (const std::string& needle : needles) {
      NeedleSearch search(needle, width);
      std::string miss = needle;
      miss[miss.size() / 2] = '9';
      for (std::size_t size = 0; size <= 140; ++size) {
        std::string misses;
        while (misses.size() < size) misses += miss;
        misses.resize(size);
        for (std::size_t at = 0; at <= size; ++at) {
          std::string haystack = misses;
          if (at + needle.size() <= size) haystack.replace(at, needle.size(), needle);
          ASSERT_EQ(placeOf(search, haystack), haystack.find(needle))
              << widthName(width) << ", needle [" << shown(needle) << "], haystack [" << shown(haystack) << "]";
          for (std::size_t stop = 0; stop < size; stop += 7) {
            std::string stopped = haystack;
            stopped[stop] = '\x1a';
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(stopped.data());
            const std::uint8_t* found = search.findUpTo(0x1a, bytes, size);
            ASSERT_EQ(found ? static_cast<std::size_t>(found - bytes) : std::string::npos,
                      std::min(stopped.find(needle), stop))
                << widthName(width) << ", needle [" << shown(needle) << "], haystack [" << shown(stopped) << "]";
          }
        }
      }
    }
  }
}

// The scan for equal lines at each width: how many lines it takes as
// equal, then the error it raises, if any ("#n").
struct ScanCase {
  std::string list;
  std::string value;
  std::string expected;
};

std::string lookAlike(std::size_t lines) {
  std::string list;
  for (std::size_t i = 0; i < lines; ++i) list += "member-" + std::to_string(1000 + i) + "-of-the-list\r\n";
  return list;
}

const ScanCase kScanCases[] = {
    {"abc\r\nabc\r\nabd\r\n", "abc", "2"},
    {lookAlike(40), "member-1037-of-the-list", "1"},
    {lookAlike(40), "member-1037-of-the-lis", "0"},
    {lookAlike(40), "ember-1037-of-the-list", "0"},
    {"abc\rabc\r", "abc", "2"},               // a carriage return alone ends a line
    {"x\nabc\r\nabc", "abc", "1"},             // a bare line feed is data; the last line counts
    {"abc\r\n\x1a" "abc\r\n", "abc", "1"},   // nothing after a Ctrl-Z
    {"abc\r\nab\x1a" "c\r\nabc\r\n", "abc", "1"},
    {"abc\r\x1a" "abc\r\n", "abc", "1"},
    {lookAlike(40) + "member-10\x1a" + lookAlike(40), "member-1037-of-the-list", "1"},
    // A Ctrl-Z ends a line before it grows too long.
    {"abc\r\n" + std::string(100, 'x') + "\x1a" + std::string(40000, 'x') + "\r\nabc\r\n", "abc", "1"},
    {"\r\n\r\nx\r\n", "", "2"},
    {"abc\r\n" + std::string(32751, 'x') + "\r\nabc\r\n", "abc", "1 #15"},
    {std::string(32750, 'x') + "\r\nabc\r\n", "abc", "1"},
};

std::string scanned(const ScanCase& c, std::size_t readSize, SearchWidth width) {
  testing::FakeChannelSet set(readSize);
  set.openContent(1, c.list);
  StringValue value(c.value);
  EqualLineScan scan(value, width);
  int equal = 0;
  try {
    while (scan.findNext(set.table, 1)) ++equal;
  } catch (const RunFailure& failure) {
    return std::to_string(equal) + " #" + std::to_string(failure.errorNumber());
  }
  return std::to_string(equal);
}

TEST(EqualLineScan, TakesTheSameLinesAtEveryWidthAndReadSize) {
  for (SearchWidth width : searchWidths()) {
    for (const ScanCase& c : kScanCases) {
      for (std::size_t readSize : {std::size_t{1}, std::size_t{7}, std::size_t{64}, kDiskReadSize}) {
        EXPECT_EQ(scanned(c, readSize, width), c.expected)
            << widthName(width) << ", read size " << readSize << ", value [" << shown(c.value) << "] in ["
            << shown(c.list.substr(0, 60)) << "]";
      }
    }
  }
}

}  // namespace
}  // namespace skeldarn
