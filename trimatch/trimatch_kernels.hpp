// trimatch's tables of kernels: the small cases', the indexed mode's and
// the hashed mode's compare.
#pragma once

#include "hashed.hpp"
#include "indexed.hpp"
#include "kernel_table.hpp"
#include "small.hpp"

namespace trimatch::detail {

extern const filter::KernelTable<SmallMatches> small_kernels;
extern const filter::KernelTable<IndexedKernels> indexed_kernels;
extern const filter::KernelTable<HashedKernels> compare_kernels;

}  // namespace trimatch::detail
