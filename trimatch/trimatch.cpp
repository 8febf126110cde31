// trimatch's batch: each case's lists read and answered, small cases from
// copies of their lists, others through the counter; the matches kept
// until the last case is read, then written in runs of one value.
#include "trimatch.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "match_counter.hpp"
#include "platform/cpu.hpp"
#include "platform/out_of_memory.hpp"
#include "shared_count.hpp"
#include "trimatch_kernels.hpp"

namespace trimatch {

namespace {

const char* const ordinal[] = {"first", "second", "third"};

std::int32_t read_length(filter::TokenReader& in, int list, std::int64_t i) {
  std::int32_t length = 0;
  if (!in.next(length)) {
    in.fail(std::string("the ") + ordinal[list] + " length of case " + std::to_string(i));
  }
  return length;
}

// Reads a list of `length` values, handing them to take_run(values, n) a
// run at a time.
template <class TakeRun>
void read_list(filter::TokenReader& in, int list, std::int64_t i, std::int32_t length,
               TakeRun take_run) {
  const auto want = static_cast<std::uint64_t>(std::max(length, 0));
  const std::uint64_t got = in.next_runs(want, take_run);
  if (got != want) {
    in.fail("value " + std::to_string(got + 1) + " of case " + std::to_string(i) + "'s " +
            ordinal[list] + " list");
  }
}

// n <= small_list values from `from` to `to`, which has room for small_list:
// two copies of a fixed size that may overlap, rather than a call of
// memcpy for a few bytes.
inline void copy_short(std::int32_t* to, const std::int32_t* from, std::size_t n) {
  if (n >= 8) {
    std::memcpy(to, from, 8 * sizeof *from);
    std::memcpy(to + n - 8, from + n - 8, 8 * sizeof *from);
  } else if (n >= 4) {
    std::memcpy(to, from, 4 * sizeof *from);
    std::memcpy(to + n - 4, from + n - 4, 4 * sizeof *from);
  } else if (n != 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// Reads a list of `length` values, at most small_list, into `to`, as
// read_list reads any list; returns how many.
std::size_t read_short(filter::TokenReader& in, int list, std::int64_t i, std::int32_t length,
                       std::int32_t* to) {
  std::size_t got = 0;
  read_list(in, list, i, length, [&](const std::int32_t* run, std::size_t n) {
    copy_short(to + got, run, n);
    got += n;
  });
  return got;
}

// The small cases that the reader has converted whole already, at most
// `most`, in bulk: each list copied straight from the buffer, small_list
// values whatever its length (the entries past it never change the answer),
// where read_short() takes each list through the reader's calls. Returns how
// many it answered; the first case it leaves is not small, or not whole in
// the buffer.
std::uint64_t answer_small_ahead(filter::TokenReader& in, std::uint64_t most,
                                 detail::SmallMatches small_matches, detail::SmallCase& small,
                                 Matches& report) {
  static_assert(detail::small_list <= filter::TokenReader::ahead_readable,
                "a list's copy may read past the values converted");
  const filter::TokenReader::Ahead ahead = in.ahead();
  const std::int32_t* const values = ahead.values;
  std::size_t k = 0;  // the next case's first length
  std::uint64_t done = 0;
  while (done < most && ahead.count - k >= 3) {
    std::size_t length[3];
    for (std::size_t list = 0; list < 3; ++list) {
      length[list] = static_cast<std::size_t>(std::max(values[k + list], 0));
    }
    if (std::max({length[0], length[1], length[2]}) > detail::small_list ||
        length[0] + length[1] + length[2] > ahead.count - k - 3) {
      break;
    }
    const std::int32_t* list_at = values + k + 3;
    for (std::size_t list = 0; list < 3; ++list) {
      std::memcpy(small.lists[list], list_at, sizeof small.lists[list]);
      small.length[list] = length[list];
      list_at += length[list];
    }
    report.add(small_matches(small, report.space(detail::small_list)));
    k = static_cast<std::size_t>(list_at - values);
    ++done;
  }
  in.take(k);
  return done;
}

// The report, once the last case is read. Runs of one value, from one
// position after another or one case after another, are written as one: a
// value repeated many times is formatted and laid once.
void write_report(const Matches& report, filter::ReportWriter& out) {
  std::int32_t value = 0;
  std::uint64_t times = 0;
  const auto write = [&] {
    if (times <= 2) {
      // The usual matches: no copies to lay.
      if (times >= 1) out.write(value, after_match);
      if (times == 2) out.write(value, after_match);
    } else {
      out.write_repeated(value, after_match, times);
    }
  };
  const auto add = [&](std::int32_t match, std::uint64_t more) {
    if (match == value && times <= UINT64_MAX - more) {
      times += more;
    } else {
      write();
      value = match;
      times = more;
    }
  };
  report.each(add, [&](std::int32_t match, std::uint64_t each, std::uint32_t copies) {
    if (each <= UINT64_MAX / copies) {
      add(match, each * copies);
    } else {
      for (std::uint32_t c = 0; c < copies; ++c) add(match, each);
    }
  });
  write();
}

}  // namespace

void answer_batch(filter::TokenReader& in, filter::ReportWriter& out, filter::Crew& crew,
                  const CounterOptions& options) {
  MatchCounter counter(options);
  std::int32_t cases = 0;
  if (!in.next(cases)) in.fail("the case count");

  Matches report;
  // Small cases are answered directly, unless the counter must see them.
  const detail::SmallMatches small_matches =
      options.modes == CounterOptions::Modes::hashed
          ? nullptr
          : detail::small_kernels.choose(filter::cpu::usable()).entry;
  detail::SmallCase small{};
  constexpr auto small_list = static_cast<std::int32_t>(detail::small_list);
  // Whether the cases converted ahead are worth a look for small ones: at
  // first, and after a small case read case by case (at the buffer's end).
  bool look_ahead = small_matches != nullptr;
  std::unique_ptr<SharedCount> shared;  // once a long list is counted on threads
  unsigned threads = crew.budget();
  for (std::int64_t i = 1; i <= cases; ++i) {
    // Each case left is three tokens at least, its lengths: the reader may
    // read that far ahead.
    in.expect(3 * static_cast<std::uint64_t>(cases - i + 1));
    if (look_ahead) {
      i += static_cast<std::int64_t>(answer_small_ahead(
          in, static_cast<std::uint64_t>(cases - i + 1), small_matches, small, report));
      if (i > cases) break;
    }
    std::int32_t length[3];
    for (int list = 0; list < 3; ++list) length[list] = read_length(in, list, i);
    std::uint64_t values = 0;
    for (const std::int32_t n : length) values += static_cast<std::uint64_t>(std::max(n, 0));
    in.expect(values + 3 * static_cast<std::uint64_t>(cases - i));

    look_ahead =
        small_matches != nullptr && std::max({length[0], length[1], length[2]}) <= small_list;
    if (look_ahead) {
      for (int list = 0; list < 3; ++list) {
        small.length[list] = read_short(in, list, i, length[list], small.lists[list]);
      }
      report.add(small_matches(small, report.space(detail::small_list)));
      continue;
    }

    counter.begin(length[0]);
    read_list(in, 0, i, length[0],
              [&](const std::int32_t* run, std::size_t n) { counter.add_first(run, n); });
    // A long case is set up, counted and matched on threads, where that pays.
    const auto long_list = [&](int list) {
      return static_cast<std::size_t>(std::max(length[list], 0)) >= counter.share_from();
    };
    if (threads > 1 && !shared && (long_list(0) || long_list(1) || long_list(2))) {
      try {
        shared = std::make_unique<SharedCount>(crew.pool(), threads);
        crew.say_once(
            "list", threads,
            "a list of " + std::to_string(std::max({length[0], length[1], length[2]})) + " values");
      } catch (const std::system_error& error) {
        threads = 1;  // no threads to be had: all counted here
        if (error.code() == std::errc::not_enough_memory) filter::fewer_threads();
      }
    }
    const bool on_threads = shared && threads > 1;
    counter.start(on_threads ? &shared->team() : nullptr);
    for (int list = 1; list <= 2; ++list) {
      if (on_threads && long_list(list) && counter.share(list, shared->parts())) {
        shared->open(counter, list);
        read_list(in, list, i, length[list],
                  [&](const std::int32_t* run, std::size_t n) { shared->take(run, n); });
        shared->close();
        continue;
      }
      read_list(in, list, i, length[list],
                [&](const std::int32_t* run, std::size_t n) { counter.count(list, run, n); });
    }
    counter.matches_into(report);
  }

  write_report(report, out);
}

std::vector<std::string> kernels() {
  return detail::tables(
      [](const auto&... tables) { return filter::choices(filter::cpu::usable(), tables...); });
}

}  // namespace trimatch
