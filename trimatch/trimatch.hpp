#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "cpu.hpp"
#include "input.hpp"
#include "output.hpp"

namespace trimatch {

class MatchCounter;

// Reads a batch (a case count, then per case three lengths and three lists)
// and writes every value common to the three lists of a case, once per
// combination of positions that holds it, in first-list order, each followed
// by a blank, case after case, on one line. Matches are counted with a
// secret hash of this run, or with `counter` (the fuzzers choose its hash);
// a case whose lists are all short (small_list) is answered directly
// instead, unless the counter hashes every list.
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out);
void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, MatchCounter& counter);

// A matched position of a first list: its value and how many times it is
// written.
struct Match {
  std::int32_t value;
  std::uint64_t times;
};

namespace detail {

// Which of a bucket's five keys equal `key`, a bit each, with no branch.
inline unsigned matches_portable(const std::int32_t* keys, std::int32_t key) {
  unsigned mask = 0;
  for (unsigned j = 0; j < 5; ++j) mask |= unsigned{keys[j] == key} << j;
  return mask;
}

// The compare a MatchCounter uses: matches_sse2 (matches_sse2.hpp) where
// `usable` has SSE2, else matches_portable.
enum class Compare { portable, sse2 };
Compare choose_compare(const filter::cpu::Features& usable);

// A MatchCounter's indexed mode, on tables that stay in the cache: the
// least and greatest of n > 0 values (taken as signed), and the count of
// each value v at counts[2 * min(v - base, spare)]. The AVX2 kernels are
// in indexed_avx2.cpp.
void range_portable(const std::uint32_t* values, std::size_t n, std::int32_t& low,
                    std::int32_t& high);
void range_avx2(const std::uint32_t* values, std::size_t n, std::int32_t& low, std::int32_t& high);
void count_indexed_portable(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                            std::uint32_t base, std::uint32_t spare);
void count_indexed_avx2(std::uint32_t* counts, const std::int32_t* values, std::size_t n,
                        std::uint32_t base, std::uint32_t spare);
// Which of them a MatchCounter uses: the AVX2 ones where `usable` has AVX2.
enum class Indexed { portable, avx2 };
Indexed choose_indexed(const filter::cpu::Features& usable);

// The top 64 bits of a * b, from 32-bit halves, for compilers without a
// 128-bit type.
inline std::uint64_t high_product_portable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xffffffff, a1 = a >> 32, b0 = b & 0xffffffff, b1 = b >> 32;
  const std::uint64_t low = a0 * b0, mid1 = a1 * b0, mid2 = a0 * b1;
  const std::uint64_t carry = ((low >> 32) + (mid1 & 0xffffffff) + (mid2 & 0xffffffff)) >> 32;
  return a1 * b1 + (mid1 >> 32) + (mid2 >> 32) + carry;
}

inline std::uint64_t high_product(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#else
  return high_product_portable(a, b);
#endif
}

// The set bits of x, without the POPCNT instruction, which x86-64 lacks
// before its second level.
inline unsigned popcount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555;
  x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<unsigned>((x * 0x0101010101010101) >> 56);
}

// A case whose three lists hold at most this many values each is answered
// directly from copies of them, with no MatchCounter: its counts are at
// most 16 and their products fit in 16 bits.
constexpr std::size_t small_list = 16;

// Such a case. Entries past a list's length hold whatever an earlier case
// left (zero at first) and never change the answer.
struct SmallCase {
  alignas(32) std::int32_t lists[3][small_list];
  std::size_t length[3];
};

// Every position of the first list whose value the second and third lists
// both hold, in order, with its number of pairs of (second, third)
// positions, as out[0], out[1], ... (room for small_list, which the x86
// kernels may write past their matches); returns how many. The x86 kernels
// are in small_x86.cpp.
using SmallMatches = std::size_t (*)(const SmallCase& small, Match* out);
std::size_t small_matches_portable(const SmallCase& small, Match* out);
std::size_t small_matches_sse2(const SmallCase& small, Match* out);
std::size_t small_matches_avx2(const SmallCase& small, Match* out);
// small_matches_avx2 where `usable` has AVX2, else small_matches_sse2 where
// it has SSE2, else small_matches_portable.
SmallMatches choose_small_matches(const filter::cpu::Features& usable);

}  // namespace detail

// How often each value of one case's first list occurs in its second and in
// its third list, found without visiting every triple of positions.
//
// A first list whose values span a range not much wider than the list is
// counted in a table indexed by value; one up to sixteen times wider, in a
// table of its distinct values, found by their rank in a bitmap of the
// range; any other in a hash table of 64-byte buckets, each holding up to
// five keys and their counts.
class MatchCounter {
 public:
  // A secret random hash; first lists of a narrow range, or one up to
  // sixteen times wider, are indexed by value or by rank instead.
  MatchCounter();
  // A fixed hash, multiplier * x + offset scaled to the bucket count by its
  // top bits, for the tests and fuzzers, which choose it to make buckets
  // overflow; every list goes through the hash table unless `may_index`.
  MatchCounter(std::uint64_t multiplier, std::uint64_t offset, bool may_index = false);

  // A case's first list, a run of values at a time, in order (`expected`
  // values are announced, and room is made ahead for at most 2^20 of them,
  // 4 MiB, so a length that lies costs little), then start(); the lists
  // that follow are then counted.
  void begin(std::int32_t expected);
  void add_first(const std::int32_t* values, std::size_t n) {
    if (n == 0) return;
    if (where_capacity_ - where_size_ < n) grow_where(where_size_ + n);
    std::memcpy(where_.get() + where_size_, values, n * sizeof *values);  // the same bits
    where_size_ += n;
  }
  void start();
  std::size_t first_size() const { return where_size_; }
  // Whether every list must go through the hash table (a fixed hash
  // without `may_index`): then answer_batch answers no small case directly
  // either.
  bool hashes_every_list() const { return !may_index_; }

  // n values of the second (list 1) or third (list 2) list, a run at a
  // time. All of the second list comes before any of the third: a large
  // table counts the third list only for the values the second one holds.
  void count(int list, const std::int32_t* values, std::size_t n);

  // Every position of the first list that has pairs of (second, third)
  // positions holding its value, in order, with their number, as out[0],
  // out[1], ... (room for first_size() of them); returns how many.
  std::size_t matches_into(Match* out);

  // How many values ahead lookups are fetched in tables too large for the
  // cache: enough fetches in flight to cover a miss to memory.
  static constexpr std::size_t fetch_ahead = 32;

 private:
  static constexpr unsigned width = 5;  // keys a bucket
  // A slot, a key's place, is bucket << slot_bits | key index: a shift
  // rather than a division by five to find it again.
  static constexpr unsigned slot_bits = 3;
  static constexpr std::uint32_t slot_mask = (1u << slot_bits) - 1;

  // A bucket is one cache line: a lookup reads one line, compares its five
  // keys at once and adds to a count in the same line, with no branch on
  // whether the value was found: a miss adds 0. Keys fill a bucket in order
  // and are never removed, so a free key (0) that matches lies after any
  // used one that does, and bumping it is harmless: its counts are never
  // read. `state` holds the keys in use, and `spilled` when a key that
  // belongs here lies in a later bucket: only then does a search go on.
  struct alignas(64) Bucket {
    std::int32_t keys[width];
    std::uint32_t counts[width][2];  // in the second and third lists (< 2^31 values each)
    std::uint32_t state;
  };
  static_assert(sizeof(Bucket) == 64, "a bucket is one cache line");
  static constexpr std::uint32_t used_mask = 0xff;
  static constexpr std::uint32_t spilled = 0x100;

  struct Free {
    void operator()(void* p) const;
  };
  // Room for a table of `bytes`, zeroed unless not `zeroed`; huge pages
  // where large. Returns the bytes allocated, which may be more.
  static void* allocate(std::size_t& bytes, std::size_t align, bool zeroed = true);
  // Room for n elements in `table`, which holds `capacity`: a larger table
  // where it holds fewer (its contents dropped); zeroed unless not `zeroed`.
  template <class T>
  static void make_room(std::unique_ptr<T[], Free>& table, std::size_t& capacity, std::size_t n,
                        std::size_t align, bool zeroed = true);

  std::size_t home(std::int32_t key) const {
    // Multiply-add over a secret random multiplier and offset, a universal
    // hash, so that no set of values chosen without the secret can make the
    // searches long; its top bits scaled to the bucket count, which need not
    // be a power of two, so the table is never up to twice the size it needs.
    const std::uint64_t h = multiplier_ * static_cast<std::uint32_t>(key) + offset_;
    return static_cast<std::size_t>(detail::high_product(h, buckets_used_));
  }
  std::size_t next(std::size_t at) const { return at + 1 == buckets_used_ ? 0 : at + 1; }
  // The hashed paths, with the compare chosen (trimatch.cpp), once a call.
  template <class Run>
  void with_compare(Run run) const;
  template <class Kernel>
  void start_hashed();
  template <class Use>
  void each_ranked(const std::uint32_t* values, std::size_t n, Use use) const;
  void count_ranked(std::size_t column, const std::int32_t* values, std::size_t n);
  // count() on the hash table or the ranks: apart, so that a small indexed
  // case does not pay for their set-up.
  void count_other(std::size_t column, const std::int32_t* values, std::size_t n);
  // matches_into() on the ranks or the hash table, apart for the same reason.
  std::size_t matches_other(Match* out);
  template <class Kernel>
  void count_hashed(std::size_t column, const std::int32_t* values, std::size_t n);
  template <class Kernel>
  void bump_on(std::size_t at, std::size_t column, std::int32_t key);

  enum class Mode { indexed, ranked, hashed };
  Mode mode_ = Mode::hashed;  // this case's
  bool may_index_;            // only with the secret hash

  // Indexed: the counts of value base_ + d at 2 * d, 2 * d + 1, for d up to
  // span_; any value outside lands on the spare pair after them. Values of
  // the range outside the first list are counted too, and never read.
  // Ranked: the counts of the r-th distinct value of the range at 2 * r,
  // 2 * r + 1, where r counts the bits below d's in a bitmap of the values
  // present; any other value lands on the spare pair, spare_.
  std::unique_ptr<std::uint32_t[], Free> direct_;
  std::size_t direct_capacity_ = 0;  // counts allocated
  std::uint32_t base_ = 0;
  std::uint32_t span_ = 0;
  struct Word {
    std::uint64_t bits;  // values base_ + 64 * w + j present, a bit each
    std::uint64_t rank;  // bits set in the words before
  };
  std::unique_ptr<Word[], Free> words_;
  std::size_t words_capacity_ = 0;
  std::size_t spare_ = 0;
  std::size_t ranked_pair(std::uint32_t value) const {
    const std::uint32_t d = value - base_;
    const std::uint32_t e = d <= span_ ? d : 0;
    const Word& word = words_[e / 64];
    const std::uint64_t through = word.bits & ((std::uint64_t{2} << (e % 64)) - 1);
    const bool present = d <= span_ && (word.bits >> (e % 64) & 1) != 0;
    return present ? static_cast<std::size_t>(word.rank + detail::popcount(through) - 1) : spare_;
  }
  void start_indexed();
  void start_ranked();
  // Ranked, in a large table: the values of the range still of use, a bit
  // each, as in Word::bits: after the second list, those it holds; after
  // the third, those with pairs. Tested first, in a bitmap that stays in
  // the cache, they spare the lookup of the counts for every other value.
  std::unique_ptr<std::uint64_t[], Free> live_;
  std::size_t live_capacity_ = 0;
  // The live values of a run, kept here rather than on the stack, which
  // may be small.
  static constexpr std::size_t kept_run = 4096;
  std::unique_ptr<std::uint32_t[]> kept_;
  std::uint32_t* kept_buffer() {
    if (!kept_) kept_.reset(new std::uint32_t[kept_run]);
    return kept_.get();
  }
  int narrowed_ = 0;  // by how many of the second and third lists
  void narrow_live();
  std::size_t keep_live(const std::uint32_t* values, std::size_t n, std::uint32_t* kept) const;

  std::unique_ptr<Bucket[], Free> buckets_;
  std::size_t capacity_ = 0;      // buckets allocated
  std::size_t buckets_used_ = 1;  // this case's
  // The first list's values until start(); then, hashed, the slot of each
  // position. On huge pages once large, like the tables.
  std::unique_ptr<std::uint32_t[], Free> where_;
  std::size_t where_size_ = 0;
  std::size_t where_capacity_ = 0;
  void grow_where(std::size_t at_least);
  const std::uint32_t* first_begin() const { return where_.get(); }
  const std::uint32_t* first_end() const { return where_.get() + where_size_; }
  std::uint64_t multiplier_;  // odd
  std::uint64_t offset_;
  detail::Compare compare_;
  detail::Indexed indexed_;
};

}  // namespace trimatch
