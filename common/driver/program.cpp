// The driver: options, the FILE operand, and every failure one diagnostic.
#include "driver/program.hpp"

#include <fcntl.h>
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "driver/command_line.hpp"
#include "platform/byte_sink.hpp"
#include "platform/cpu.hpp"
#include "platform/out_of_memory.hpp"
#include "platform/quote.hpp"
#include "threads/chunk_feed.hpp"
#include "threads/stream_feed.hpp"

#if !defined(FILTER_PACKAGE) || !defined(FILTER_VERSION) || !defined(FILTER_COPYRIGHT) || \
    !defined(FILTER_AUTHORS)
#error "FILTER_PACKAGE, FILTER_VERSION, FILTER_COPYRIGHT and FILTER_AUTHORS must be defined"
#endif

namespace filter {

namespace {

void complain(const char* prog, const std::string& message) noexcept {
  try {
    // Nowhere left to say it if this fails; the status still tells.
    write_all(STDERR_FILENO, std::string(prog) + ": " + message + "\n");
  } catch (...) {
  }
}

// A pipe of 1 MiB rather than the usual 64 KiB, where the system allows it:
// the process at the other end then blocks and wakes a sixteenth as often.
// Fewer wake-ups matter most where both ends are fast, as `cat file |
// reader` is. Nothing else about the stream changes; a failure is harmless
// and ignored.
void widen_pipe(int fd) noexcept {
#ifdef F_SETPIPE_SZ
  constexpr int wide = 1 << 20;
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  if (size >= 0 && size < wide) ::fcntl(fd, F_SETPIPE_SZ, wide);
#else
  (void)fd;
#endif
}

// A regular file is read on a thread for every bytes_a_thread of it past
// the offset it is read from, when that makes two or more, in chunks of
// chunk_size: a thread with less to read costs more than it saves
// (bench/DECISIONS.md has the figures).
constexpr std::uint64_t bytes_a_thread = std::uint64_t{4} << 20;
constexpr std::size_t chunk_size = std::size_t{256} << 10;
// More threads than this stop paying.
constexpr unsigned most_useful_threads = 12;

// Of `bytes`, as a person reads it: "24 bytes", "700 MB".
std::string size_of(std::uint64_t bytes) {
  static constexpr const char* units[] = {" kB", " MB", " GB", " TB", " PB", " EB"};
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  std::size_t unit = 0;
  for (bytes /= 1000; bytes >= 1000; bytes /= 1000) ++unit;
  return std::to_string(bytes) + units[unit];
}

// The threads the input is read on, and why: only a regular file large
// enough, read from an offset it has; anything else (a pipe, a terminal, a
// FIFO, a socket, a small file) is read as it comes. `start` is where.
struct FeedThreads {
  unsigned threads = 1;
  std::string why;
  std::uint64_t start = 0;
  bool stream = false;  // a pipe: read as it comes until it shows it is large
};
FeedThreads feed_threads(int fd, const std::string& in_name, const Crew& crew) {
  const std::string input = in_name.empty() ? "standard input" : in_name;
  if (crew.budget() <= 1) return {1, crew.why()};
  struct stat status;
  if (::fstat(fd, &status) != 0) return {1, "fstat fails on " + input};
  if (S_ISFIFO(status.st_mode)) return {1, input + " is a pipe", 0, true};
  if (S_ISCHR(status.st_mode) && ::isatty(fd)) return {1, input + " is a terminal"};
  if (S_ISSOCK(status.st_mode)) return {1, input + " is a socket"};
  if (!S_ISREG(status.st_mode)) return {1, input + " is not a regular file"};
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  if (start < 0) return {1, input + " cannot seek"};
  // The size is a hint, of how many threads pay: the chunks go on to the
  // end of the file, wherever that turns out to be.
  const auto left = static_cast<std::uint64_t>(std::max<off_t>(status.st_size - start, 0));
  const std::string file = "a file of " + size_of(left);
  const std::uint64_t worth = left / bytes_a_thread;
  if (worth <= 1) return {1, file};
  if (worth <= crew.budget())
    return {static_cast<unsigned>(worth), file, static_cast<std::uint64_t>(start)};
  return {crew.budget(), file + "; " + crew.why(), static_cast<std::uint64_t>(start)};
}

// Hands `in` a chunk feed on the threads decided, said under --debug.
void read_in_parallel(TokenReader& in, int fd, const std::string& in_name, Crew& crew, Fold fold) {
  const FeedThreads feed = feed_threads(fd, in_name, crew);
  crew.say(feed.threads, feed.why);
  if (feed.threads <= 1 && !feed.stream) return;
  try {
    if (feed.stream) {
      in.take_runs_from(std::make_unique<StreamFeed>(fd, crew, crew.budget(), fold));
      return;
    }
    in.take_runs_from(
        std::make_unique<ChunkFeed>(fd, feed.start, feed.threads, chunk_size, fold, &crew.pool()));
  } catch (const std::system_error& error) {
    // No thread, or no room for the chunks, to be had: read as it comes.
    if (error.code() == std::errc::not_enough_memory) fewer_threads();
  }
}

std::string help_text(const Program& program) {
  const std::string name = program.name;
  return "Usage: " + name + " [OPTION]... [FILE]\n" + program.summary +
         "The batch is read from FILE, or from standard input when FILE is absent or -.\n"
         "\n" +
         program.batch_help +
         "\n"
         "      --debug       say on standard error which kernels the processor chose\n"
         "                    and how many threads the batch takes, and why\n"
         "      --parallel=N  read a large file or stream on at most N threads (1:\n"
         "                    one); the default is the processors this\n"
         "                    process may use, at most " +
         std::to_string(most_useful_threads) +
         "\n"
         "      --help        display this help and exit\n"
         "      --version     output version information and exit\n"
         "\n"
         "Exit status: 0 when the report was written; 1 when the batch was malformed,\n"
         "the input could not be read, the report could not be written or the command\n"
         "line was wrong, with a diagnostic on standard error.\n"
         "\n"
         "Full documentation: man " +
         name + "\n";
}

// As the GNU coding standards give it, for a program that is part of a
// package: "trimatch (listmin) 1.0.0".
std::string version_text(const Program& program) {
  return std::string(program.name) +
         " (" FILTER_PACKAGE ") " FILTER_VERSION
         "\n"
         "Copyright (C) " FILTER_COPYRIGHT
         ".\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n"
         "\n"
         "Written by " FILTER_AUTHORS ".\n";
}

// The kernels chosen, a line each ("prog: tokens: avx2"); the threads are
// said as they are decided.
void debug(const Program& program) {
  std::string lines;
  for (const std::string& choice : program.kernels()) {
    lines += std::string(program.name) + ": " + choice + "\n";
  }
  // A failure here would keep a diagnostic from getting through as well.
  write_all(STDERR_FILENO, lines);
}

}  // namespace

int run_program(const Program& program, int argc, char** argv) noexcept {
  exit_on_out_of_memory(program.name);
#if defined(M_ARENA_MAX) && defined(M_MMAP_THRESHOLD)
  // One arena for all threads: the workers allocate nothing, and an arena
  // of a thread's own reserves 64 MiB of address space, where a limit on it
  // would then fail the batch rather than the threads. And large blocks
  // always mapped, as by default until one is freed: the threads' rooms,
  // once given back, are then the system's again, for any table.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
  try {
    const CommandLine line =
        parse_command_line(argc, argv, std::getenv("POSIXLY_CORRECT") != nullptr);
    switch (line.action) {
      case CommandLine::Action::usage_error:
        complain(program.name, line.error);
        write_all(STDERR_FILENO,
                  "Try '" + std::string(program.name) + " --help' for more information.\n");
        return 1;
      case CommandLine::Action::help:
      case CommandLine::Action::version: {
        const std::string text =
            line.action == CommandLine::Action::help ? help_text(program) : version_text(program);
        if (write_all(STDOUT_FILENO, text)) return 0;
        complain(program.name, std::string("write error: ") + std::strerror(errno));
        return 1;
      }
      case CommandLine::Action::run:
        break;
    }
    const unsigned processors = cpu::available_processors();
    const unsigned threads = line.threads != 0 ? line.threads : default_threads();
    std::string why = "--parallel=" + std::to_string(threads);
    if (line.threads == 0) {
      why = threads < processors
                ? std::to_string(threads) + " of " + std::to_string(processors) + " processors"
            : processors == 1 ? std::string("one processor")
                              : std::to_string(processors) + " processors";
    }
    Crew crew(threads, why, line.debug ? program.name : nullptr);
    if (line.debug) {
      debug(program);
      say_fewer_threads(program.name);
    }
    if (line.file == nullptr) return run_filter(program, crew, STDIN_FILENO);

    if (*line.file == '\0') {
      complain(program.name, "invalid zero-length file name");
      return 1;
    }
    const std::string name = quote_file_name(line.file);
    const int fd = ::open(line.file, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      complain(program.name, name + ": " + std::strerror(errno));
      return 1;
    }
    const int status = run_filter(program, crew, fd, name);
    ::close(fd);  // only read from: nothing to lose
    return status;
  } catch (const std::bad_alloc&) {
    out_of_memory();  // a std::bad_alloc from the library itself
  }
}

unsigned default_threads() { return std::min(cpu::available_processors(), most_useful_threads); }

int run_filter(const Program& program, Crew& crew, int in_fd, const std::string& in_name) noexcept {
  try {
    widen_pipe(in_fd);
    widen_pipe(STDOUT_FILENO);
    FdSource source(in_fd);
    FdSink sink(STDOUT_FILENO);
    TokenReader in(source);
    in.name_input(in_name);
    read_in_parallel(in, in_fd, in_name, crew, program.fold);
    ReportWriter out(sink);
    out.use_threads(crew);
    // What was read past the batch goes back, as head(1) gives back lines,
    // for whoever reads the input next; after a malformed batch, from its
    // bad token on. Pipes and terminals cannot seek; the report is right
    // either way.
    const auto give_back = [&in, in_fd] {
      const auto back = static_cast<off_t>(in.seek_back());
      if (back != 0) ::lseek(in_fd, -back, SEEK_CUR);
    };
    try {
      program.batch(in, out, crew);
    } catch (const Failure&) {
      give_back();
      throw;
    }
    give_back();
    out.close();
    return 0;
  } catch (const Failure& failure) {
    complain(program.name, failure.what());
  } catch (const std::bad_alloc&) {
    out_of_memory();
  }
  return 1;
}

}  // namespace filter
