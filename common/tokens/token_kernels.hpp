// The token reader's tables of kernels (the reader of 64-byte windows that
// TokenReader::convert_ahead() tries first, and the newline count) and each
// ISA's entry points, declared once for the kernel files and the tables.
#pragma once

#include "platform/kernel_table.hpp"
#include "tokens/kernel_signatures.hpp"

namespace filter::detail {

namespace avx2 {
Signature<TokenBlock> tokens;
Signature<NewlineCount> newlines;
}  // namespace avx2

namespace neon {
Signature<TokenBlock> tokens;
Signature<NewlineCount> newlines;
}  // namespace neon

namespace portable {
Signature<NewlineCount> newlines;
}  // namespace portable

// The portable entry has no window reader (nullptr): the word-at-a-time
// loop of convert_ahead() alone.
extern const KernelTable<TokenBlock> token_kernels;

extern const KernelTable<NewlineCount> newline_kernels;

// The reader's tables in one list, for a program's own list and the tests:
// reader_tables(visit) is visit(token_kernels, newline_kernels).
inline constexpr struct {
  template <class Visit>
  decltype(auto) operator()(Visit visit) const {
    return visit(token_kernels, newline_kernels);
  }
} reader_tables{};

}  // namespace filter::detail
