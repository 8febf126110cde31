// The AVX2 kernels of the token reader, compiled only with the x86 kernels
// and chosen in simd_tokens.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace filter::detail {

// A TokenBlock: needs AVX2, BMI1, BMI2 and POPCNT.
std::size_t tokens_avx2(const char*& pos, const char* end, std::int32_t* out, std::size_t max);

// A NewlineCount: needs AVX2.
std::uint64_t newlines_avx2(const char* first, const char* last);

}  // namespace filter::detail
