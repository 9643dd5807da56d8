#pragma once
// Memory held back for the moments a run must not run short of it. A run
// that cannot have it fails before it writes anything it cannot finish:
//  - the failure reserve, held from the start, is given back just before a
//    failure is raised, so the failure can travel and be recorded;
//  - the record reserve, held before an addition writes its first record,
//    is given back once that record is written, so the second record of the
//    pair finds all the memory it needs.

#include <cstddef>

namespace skeldarn {

// False when it cannot be had. From then on a request for memory that
// fails gives both reserves back before it is refused.
bool holdFailureReserve() noexcept;
// Gives both back: a failure ends the run.
void releaseFailureReserve() noexcept;

// Enough for the second record of an addition whose records carry this
// many bytes; false when it cannot be had.
bool holdRecordReserve(std::size_t recordBytes) noexcept;
void releaseRecordReserve() noexcept;

}  // namespace skeldarn
