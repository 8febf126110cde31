// The token kernels' algorithm on 64-byte windows, the same for every ISA:
// included by each kernel file inside its own namespace, after it defines
// its primitives under the same names.
//
// A window is classified into bit masks (separators, digits, signs); token
// starts and ends are found from them with bit tricks, and the whole window
// is checked at once, so that a token needs no test of its own bytes.
// Tokens are then converted four at a time, signed and range-checked
// together. The usual input, one separator after each token, is streamed: a
// window after another, 64 bytes on, with fours across them
// (stream_across()). Any other window is read on its own (window()), and its
// first odd byte ends it early, the token holding it left to the portable
// path. The range is checked once a stream, not once a group.
//
// What the kernel file defines first, besides token_masks.hpp's logic:
// - FILTER_KERNEL, the attribute that compiles a function for its ISA;
// - Lane, a token of up to fifteen bytes at the top of 16 bytes, its first
//   byte also in byte 0; Biased, four tokens' values biased by their signs;
// - classify(p): the Masks of the 64 bytes at p;
// - lane(first, minus_d): the token at `first`, `d` bytes after the end of
//   the one before, moved into a Lane by its row of `align`;
// - convert(t0, t1, t2, t3, out): four Lanes' values stored at out, returned
//   biased; in_range(biased), no_biased() and either(a, b), which ors two;
// - trailing_zeros (64 for none), count_ones and low_bits (the bits below
//   a place) of 64-bit masks;
// - Popped, a mask in the form the ISA pops bits from fastest, lowest
//   first: popping(bits) makes one, next_bit(popped) is its lowest bit's
//   place (64 for none) and drop_next(popped) the rest.
// No include guard: it is meant to be included once in each kernel file.

// The tokens of a window one at a time, each at the top of a lane with its
// first byte also in byte 0.
struct Tokens {
  const char* p;
  Popped starts;
  Popped ends;

  FILTER_KERNEL Lane pop() {
    const auto first = static_cast<std::int64_t>(next_bit(starts));
    const auto last = static_cast<std::int64_t>(next_bit(ends));
    starts = drop_next(starts);
    ends = drop_next(ends);
    return lane(p + first, first - 2 - last);
  }
};

// The tokens of a window at p that each end with the separator after them,
// one at a time: each starts just after the separator before it.
struct Separated {
  const char* p;
  Popped pending;            // the separators past the last token popped
  std::int64_t before = -1;  // the last token's separator, from p

  FILTER_KERNEL Lane pop() {
    const std::int64_t last = before;
    before = static_cast<std::int64_t>(next_bit(pending));
    pending = drop_next(pending);
    return lane(p + 1 + last, last - before);
  }

  // After the last token popped and its separator.
  const char* rest() const { return p + 1 + before; }
};

// The next four tokens of `tokens` (Tokens or Separated), converted into
// out; returns their biased values, for in_range().
template <class Popped>
FILTER_KERNEL inline Biased convert_four(Popped& tokens, std::int32_t* out) {
  const Lane t0 = tokens.pop();
  const Lane t1 = tokens.pop();
  const Lane t2 = tokens.pop();
  const Lane t3 = tokens.pop();
  return convert(t0, t1, t2, t3, out);
}

// Converts the first `count` tokens (count > 0) of `tokens`, four at a
// time, into out. Returns their biased values or-ed, for in_range(). The
// last four may pop from exhausted masks: those lanes hold a byte or none,
// in range, and their values are stored past the count.
FILTER_KERNEL inline Biased take(Tokens& tokens, std::size_t count, std::int32_t* out) {
  Biased biased_or = no_biased();
  for (std::size_t i = 0; i < count; i += 4) {
    biased_or = either(biased_or, convert_four(tokens, out + i));
  }
  return biased_or;
}

enum class Next { stop, stream, window };

// One window at p, any tokens in it: those before its first odd byte, as
// many as there is room for. Says what to read the next window with.
__attribute__((noinline)) FILTER_KERNEL Next window(const char*& p, std::int32_t*& out_at,
                                                    const std::int32_t* out_end) {
  const Masks m = classify(p);
  const std::uint64_t tokens = ~m.separators;
  // p follows a separator (or is the start of input), so bit 0 may start a
  // token; a token ending at bit 63 has no separator in the window yet.
  const std::uint64_t starts = tokens & ((m.separators << 1) | 1);
  std::uint64_t ends = tokens & (m.separators >> 1);
  const std::uint64_t odd = odd_bytes(m, starts);
  // Only the tokens ending before the first odd byte (all of whose bytes
  // come before it) are taken.
  ends &= (odd & (0 - odd)) - 1;
  if (ends == 0) {
    if (tokens != 0) return Next::stop;  // the next token is the portable path's
    p += simd_window;                    // separators only
    return Next::window;
  }
  auto count = static_cast<std::size_t>(count_ones(ends));
  const auto room = static_cast<std::size_t>(out_end - out_at);
  bool last_window = odd != 0;
  if (count >= room) {
    if (count > room) ends = lowest(ends, room);
    count = room;
    last_window = true;
  }
  const auto last = static_cast<unsigned>(63 - __builtin_clzll(ends));
  // Only the starts of the tokens taken: pops past them then find both masks
  // empty, a one-byte lane in range, rather than a later token's start.
  Tokens found{p, popping(low_bits(starts, last + 1)), popping(ends)};
  const Biased biased_or = take(found, count, out_at);
  // A token out of range ends the window: the portable path reads from the
  // window's first token.
  if (!in_range(biased_or)) return Next::stop;
  out_at += count;
  p += last + 2;  // the last token taken, and its separator
  if (last_window) return Next::stop;
  return (m.separators & ((m.separators << 1) | 1)) == 0 ? Next::stream : Next::window;
}

// The usual input, every token followed by one separator, read a window of
// 64 bytes after another with no byte read twice: a token that spans two
// windows is taken with the second, and fours of tokens span windows too.
// Each window lies a fixed step past the one before, so its load waits for
// nothing the tokens before it compute: a stream that started each window
// after the last token taken waited on that token's end, window after
// window, and ran far slower for it (bench/DECISIONS.md).
class Stream {
 public:
  // Where the windows start: after a separator.
  FILTER_KERNEL explicit Stream(const char* p) : tokens_{p, 0} {}

  // Whether the window `step` bytes on is one for this stream, whatever follows
  // it: no two separators in a row, no token longer than fifteen bytes
  // (across the windows too), and no byte in a token but digits and a sign
  // that starts it and is followed by a digit (in the next window, for its
  // last byte). move() then goes there.
  FILTER_KERNEL bool clean(std::size_t step) {
    m_ = classify(tokens_.p + step);
    const std::uint64_t separators = m_.separators;
    const std::uint64_t starts = (separators << 1) | (separators_ >> 63);
    // A sign in the last byte is checked with the next window's first.
    const std::uint64_t bad = misplaced(m_, starts, (m_.digits >> 1) | (std::uint64_t{1} << 63)) |
                              long_runs(~separators) | (~m_.digits & (signs_ >> 63));
    // The token across the windows: its bytes in the last one and this one.
    const auto across = static_cast<unsigned>(__builtin_clzll(separators_)) +
                        static_cast<unsigned>(trailing_zeros(separators));
    return bad == 0 && across < 16;
  }

  FILTER_KERNEL std::size_t pending() const {
    return static_cast<std::size_t>(count_ones(tokens_.pending));
  }

  // The next token: up to the next separator.
  FILTER_KERNEL Lane pop() { return tokens_.pop(); }

  // To the window clean() looked at, once this one's tokens are popped.
  FILTER_KERNEL void move(std::size_t step) {
    tokens_.p += step;
    tokens_.before -= static_cast<std::int64_t>(step);
    tokens_.pending = popping(m_.separators);
    separators_ = m_.separators;
    signs_ = m_.signs;
  }

  FILTER_KERNEL std::uintptr_t here() const { return reinterpret_cast<std::uintptr_t>(tokens_.p); }

  // After the last token popped and its separator.
  const char* rest() const { return tokens_.rest(); }

 private:
  Separated tokens_;  // of the window being popped, its first byte at tokens_.p
  Masks m_{};         // of the window clean() looked at
  std::uint64_t separators_ = std::uint64_t{1} << 63;  // the window's, for the next
  std::uint64_t signs_ = 0;
};

// One window of the stream: its tokens four at a time, then, if the next
// window is clean, the four across the two, and on to the next. False when
// the stream ends here. `careful`: check the room for values and the end
// of the block; stream_across() knows when neither can run out.
template <bool careful>
FILTER_KERNEL inline bool stream_window(Stream& tokens, std::int32_t*& out_at,
                                        const std::int32_t* out_end, std::uintptr_t last,
                                        Biased& biased_or) {
  std::size_t count = tokens.pending();
  std::size_t groups = count / 4;
  if (careful && out_end - out_at < 32) {  // room for fewer than a window's tokens (32 at most)
    const auto room = static_cast<std::size_t>(out_end - out_at);
    groups = (count < room ? count : room) / 4;
  }
  for (; groups > 0; --groups) {
    biased_or = either(biased_or, convert_four(tokens, out_at));
    out_at += 4;
  }
  if (careful && (static_cast<std::size_t>(out_end - out_at) < 4 || tokens.here() > last)) {
    return false;
  }
  if (!tokens.clean(simd_window)) return false;
  count %= 4;
  // Four tokens, the last of this window and the first of the next: every
  // window has four or more, as its tokens have at most fifteen bytes.
  Lane t0, t1, t2, t3;
  switch (count) {
    case 0:
      tokens.move(simd_window);
      t0 = tokens.pop();
      t1 = tokens.pop();
      t2 = tokens.pop();
      t3 = tokens.pop();
      break;
    case 1:
      t0 = tokens.pop();
      tokens.move(simd_window);
      t1 = tokens.pop();
      t2 = tokens.pop();
      t3 = tokens.pop();
      break;
    case 2:
      t0 = tokens.pop();
      t1 = tokens.pop();
      tokens.move(simd_window);
      t2 = tokens.pop();
      t3 = tokens.pop();
      break;
    default:
      t0 = tokens.pop();
      t1 = tokens.pop();
      t2 = tokens.pop();
      tokens.move(simd_window);
      t3 = tokens.pop();
      break;
  }
  biased_or = either(biased_or, convert(t0, t1, t2, t3, out_at));
  out_at += 4;
  return true;
}

// Reads clean windows from p as long as there are any, four tokens at a time.
// Returns false, having taken nothing, when a token was out of range.
__attribute__((noinline)) FILTER_KERNEL bool stream_across(const char*& pos, const char* end,
                                                           std::int32_t*& out,
                                                           const std::int32_t* out_end) {
  const char* const p = pos;
  std::int32_t* out_at = out;

  Stream tokens(p);
  if (end - p < static_cast<std::ptrdiff_t>(simd_window) || !tokens.clean(0)) return true;
  tokens.move(0);
  Biased biased_or = no_biased();
  // The last window that has one after it (as a number: it may lie before
  // the block).
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) - 2 * simd_window;
  for (;;) {
    // Windows that can need no check: each has one after it in the block,
    // and room for 36 values (32 tokens and four across).
    const std::uintptr_t here = tokens.here();
    const std::size_t by_block = here <= last ? (last - here) / simd_window + 1 : 0;
    const std::size_t by_room = static_cast<std::size_t>(out_end - out_at) / 36;
    std::size_t carefree = by_block < by_room ? by_block : by_room;
    while (carefree > 0 && stream_window<false>(tokens, out_at, out_end, last, biased_or)) {
      --carefree;
    }
    if (carefree > 0 || !stream_window<true>(tokens, out_at, out_end, last, biased_or)) break;
  }
  // A token out of range leaves all of these windows to window(), which
  // stops at it.
  if (!in_range(biased_or)) return false;
  pos = tokens.rest();
  out = out_at;
  return true;
}

// The kernel's entry point, TokenBlock: streams where it can, windows one
// at a time elsewhere.
__attribute__((always_inline)) FILTER_KERNEL inline std::size_t read_windows(const char*& pos,
                                                                             const char* end,
                                                                             std::int32_t* out,
                                                                             std::size_t max) {
  const char* p = pos;
  std::int32_t* out_at = out;
  const std::int32_t* const out_end = out + max;
  Next next = Next::stream;
  // Once a token out of range has been met, the windows are read one at a
  // time up to it, not streamed there again for every window.
  bool streaming = true;
  while (end - p >= static_cast<std::ptrdiff_t>(simd_window) && out_at != out_end) {
    if (next == Next::stream && streaming) {
      // A stream stopped by a token out of range leaves the windows up to
      // it to window().
      streaming = stream_across(p, end, out_at, out_end);
      if (end - p < static_cast<std::ptrdiff_t>(simd_window) || out_at == out_end) break;
    }
    next = window(p, out_at, out_end);
    if (next == Next::stop) break;
  }
  pos = p;
  return static_cast<std::size_t>(out_at - out);
}
