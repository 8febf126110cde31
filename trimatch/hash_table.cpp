// The hash table's counts past their 16 bits, kept apart.
#include "hash_table.hpp"

namespace trimatch::detail {

void HashTable::carry(const Bucket& bucket, unsigned key, std::size_t column) {
  // Below 2^32: reset() sees to it.
  const std::size_t slot = static_cast<std::size_t>(&bucket - buckets.get()) << slot_bits | key;
  const std::lock_guard<std::mutex> lock(carrying);
  carries[2 * std::uint64_t{slot} + column] += std::uint64_t{1} << 16;
  if (carried.empty()) carried.assign((used << slot_bits) / 64 + 1, 0);
  carried[slot / 64] |= std::uint64_t{1} << (slot % 64);
}

}  // namespace trimatch::detail
