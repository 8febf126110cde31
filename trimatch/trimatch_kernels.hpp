// trimatch's tables of kernels: the small cases', the indexed mode's and
// the hashed mode's compare.
#pragma once

#include "hashed.hpp"
#include "indexed.hpp"
#include "kernel_table.hpp"
#include "small.hpp"
#include "token_kernels.hpp"

namespace trimatch::detail {

extern const filter::KernelTable<SmallMatches> small_kernels;
extern const filter::KernelTable<IndexedKernels> indexed_kernels;
extern const filter::KernelTable<HashedKernels> compare_kernels;

// Every table a batch chooses from, for --debug and the tests:
// tables(visit) is visit(table...).
inline constexpr struct {
  template <class Visit>
  decltype(auto) operator()(Visit visit) const {
    return filter::detail::reader_tables([&](const auto&... reader) {
      return visit(reader..., small_kernels, indexed_kernels, compare_kernels);
    });
  }
} tables{};

}  // namespace trimatch::detail
