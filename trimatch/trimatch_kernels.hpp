// trimatch's tables of kernels (the small cases', the indexed mode's, the
// hashed mode's compare and the bitmap filters) and each ISA's entry
// points, declared once for the kernel files and the tables.
#pragma once

#include "hashed.hpp"
#include "indexed.hpp"
#include "platform/kernel_table.hpp"
#include "small.hpp"
#include "tokens/token_kernels.hpp"

namespace trimatch::detail {

namespace avx512 {
filter::Signature<KeepLive> keep_live;
}  // namespace avx512

namespace avx2 {
filter::Signature<SmallMatches> small_matches;
filter::Signature<Range> range;
filter::Signature<HasRun> has_run;
filter::Signature<CountIndexed> count_indexed;
filter::Signature<KeepWithin> keep_within;
filter::Signature<KeepLive> keep_live;
filter::Signature<FillHashed> fill_hashed;
filter::Signature<CountHashed> count_hashed;
}  // namespace avx2

namespace sse2 {
filter::Signature<SmallMatches> small_matches;
filter::Signature<FillHashed> fill_hashed;
filter::Signature<CountHashed> count_hashed;
}  // namespace sse2

namespace neon {
filter::Signature<SmallMatches> small_matches;
filter::Signature<Range> range;
filter::Signature<HasRun> has_run;
filter::Signature<CountIndexed> count_indexed;
filter::Signature<KeepWithin> keep_within;
filter::Signature<KeepLive> keep_live;
filter::Signature<FillHashed> fill_hashed;
filter::Signature<CountHashed> count_hashed;
}  // namespace neon

// The indexed ones are also the other kernels' tails.
namespace portable {
filter::Signature<SmallMatches> small_matches;
filter::Signature<Range> range;
filter::Signature<HasRun> has_run;
filter::Signature<CountIndexed> count_indexed;
filter::Signature<KeepWithin> keep_within;
filter::Signature<KeepLive> keep_live;
filter::Signature<FillHashed> fill_hashed;
filter::Signature<CountHashed> count_hashed;
}  // namespace portable

extern const filter::KernelTable<SmallMatches> small_kernels;
extern const filter::KernelTable<IndexedKernels> indexed_kernels;
extern const filter::KernelTable<HashedKernels> compare_kernels;
// The bitmap mode's filters.
extern const filter::KernelTable<KeepLive> filter_kernels;

// Every table a batch chooses from, for --debug and the tests:
// tables(visit) is visit(table...).
inline constexpr struct {
  template <class Visit>
  decltype(auto) operator()(Visit visit) const {
    return filter::detail::reader_tables([&](const auto&... reader) {
      return visit(reader..., small_kernels, indexed_kernels, compare_kernels, filter_kernels);
    });
  }
} tables{};

}  // namespace trimatch::detail
