// readLine, and the scan for equal lines, over a large generated list, in
// bytes per second.
#include <benchmark/benchmark.h>

#include <string>

#include "fileio/equal_line_scan.h"
#include "fileio/field_reader.h"
#include "tests/fake_channel_set.h"

namespace skeldarn {
namespace {

std::string generatedList(std::size_t bytes) {
  std::string list;
  // The last line may run past the size asked for, by at most 25 bytes as a line has at most 26,
  // so 64 spare bytes avoid a reallocation.
  list.reserve(bytes + 64);
  for (std::size_t i = 0; list.size() < bytes; ++i) {
    // 7919 shares no factor with 100000, so the numbers jump about (0, 7919, 15838, and 2947 at i
    // = 13) and none repeats within 100000 lines.
    list += "member-" + std::to_string(i * 7919 % 100000) + "-of-the-list\r\n";
  }
  return list;
}

// Reading uses the channel up, so each iteration opens a new one, and that setup is part of the
// measured time.
void BM_ReadLine(benchmark::State& state) {
  const std::string list = generatedList(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    testing::FakeChannelSet set;
    set.openContent(3, list);
    ChannelTable& table = set.table;
    std::size_t lines = 0;
    while (table.isAtEnd(3) == 0) {
      StringValue line = readLine(table, 3);
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  // Counts the list's real size, which can be a little over the size asked for.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_ReadLine)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// The scan a run makes, at each width of the search: one value that no
// line equals, and one that looks like every line of the list.
void BM_EqualLineScan(benchmark::State& state, const char* value) {
  const std::string list = generatedList(static_cast<std::size_t>(state.range(0)));
  const auto width = static_cast<SearchWidth>(state.range(1));
  // The enum's values grow with the width, so they compare directly. SkipWithError does not leave
  // the function, hence the return.
  if (width > widestSearch()) {
    state.SkipWithError("this processor has no such width");
    return;
  }
  StringValue wanted(value);
  for (auto _ : state) {
    testing::FakeChannelSet set;
    set.openContent(3, list);
    EqualLineScan scan(wanted, width);
    std::size_t equal = 0;
    while (scan.findNext(set.table, 3)) ++equal;
    benchmark::DoNotOptimize(equal);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(list.size()));
}
// Registers six rows, two sizes by three widths. The order of the arguments must match range(0)
// and range(1) in BM_EqualLineScan.
void scanRows(benchmark::internal::Benchmark* rows) {
  rows->ArgNames({"bytes", "width"});
  for (std::int64_t bytes : {1 << 20, 16 << 20}) {
    for (SearchWidth width : {SearchWidth::Plain, SearchWidth::Sse2, SearchWidth::Avx2}) {
      rows->Args({bytes, static_cast<std::int64_t>(width)});
    }
  }
  rows->Unit(benchmark::kMillisecond);
}
BENCHMARK_CAPTURE(BM_EqualLineScan, unlike, "nobody-matches-this")->Apply(scanRows);
// Has the list's line shape up to its last byte, where the lines have a "t".
BENCHMARK_CAPTURE(BM_EqualLineScan, alike, "member-4242-of-the-lisX")->Apply(scanRows);
// 99999 first comes up at i = 82321: past the end of the 1 MiB list, which has about 40,500 lines,
// but within the 16 MiB one, so the larger list does hold lines equal to this value.
BENCHMARK_CAPTURE(BM_EqualLineScan, digits, "member-99999-of-the-list")->Apply(scanRows);

}  // namespace
}  // namespace skeldarn

BENCHMARK_MAIN();
