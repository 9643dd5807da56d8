#pragma once
// What a fuzz target does when the program and its model disagree: say so
// and stop, so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace skeldarn::fuzz {

[[noreturn]] inline void disagree(const std::string& what) {
  std::fprintf(stderr, "program and model disagree: %s\n", what.c_str());
  std::abort();
}

}  // namespace skeldarn::fuzz
