// The token reader's tables of kernels: the reader of 64-byte windows that
// TokenReader::convert_ahead() tries first, and the newline count.
#pragma once

#include "kernel_table.hpp"
#include "token_kernel.hpp"

namespace filter::detail {

// The portable entry has no window reader (nullptr): the word-at-a-time
// loop of convert_ahead() alone.
extern const KernelTable<TokenBlock> token_kernels;

extern const KernelTable<NewlineCount> newline_kernels;

}  // namespace filter::detail
