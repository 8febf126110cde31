// What --debug says of the threads, written as a line at a time.
#include "threads/crew.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace filter {

Crew::Crew(unsigned budget, std::string why, const char* prog)
    : budget_(std::max(budget, 1u)), why_(std::move(why)), prog_(prog) {}

void Crew::say(unsigned threads, const std::string& why) {
  if (prog_ == nullptr) return;
  std::string line = std::string(prog_) + ": threads: " + std::to_string(threads);
  if (!why.empty()) line += " (" + why + ")";
  line += "\n";
  // Nowhere to say it if this fails; the report is the same.
  for (std::size_t at = 0; at < line.size();) {
    const ssize_t put = ::write(STDERR_FILENO, line.data() + at, line.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    at += static_cast<std::size_t>(put);
  }
}

void Crew::say_once(const char* use, unsigned threads, const std::string& why) {
  if (prog_ == nullptr) return;
  if (std::any_of(said_.begin(), said_.end(),
                  [use](const char* said) { return std::strcmp(said, use) == 0; })) {
    return;
  }
  said_.push_back(use);
  say(threads, why);
}

}  // namespace filter
