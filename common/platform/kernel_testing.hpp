// The probe's one seam for the tests and fuzzers, which run every kernel of
// every table: the programs never include it.
#pragma once

#include "platform/cpu.hpp"

namespace filter::cpu {

// Kernels chosen from now on may use only `allowed` of detected(): every
// table then chooses its first entry whose features that set covers.
// Narrowing to no feature at all forces the portable kernels.
void limit_usable(Features allowed);

// What limit_usable() lets through at first: everything detected().
inline constexpr Features every_feature{~0u};

}  // namespace filter::cpu
