#pragma once
// The --check report: the facts of check_facts.h in words.

#include <string>

#include "app/check_facts.h"

namespace skeldarn {

std::string renderCheckReport(const CheckFacts& facts);

// Where and why the run fails, in words: the file and the field, or the
// addition.
std::string failureCause(const CheckFacts& facts);

}  // namespace skeldarn
