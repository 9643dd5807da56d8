#pragma once
// What the command line asks for. Only the first argument is looked at, and
// only these three words mean anything: callers may pass other arguments,
// and a run with them is the same run.

namespace skeldarn {

enum class Command { Run, Help, Version, Check };

Command commandOf(int argc, const char* const* argv);

}  // namespace skeldarn
