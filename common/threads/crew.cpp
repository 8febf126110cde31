// What --debug says of the threads, written as a line at a time.
#include "threads/crew.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/byte_sink.hpp"

namespace filter {

Crew::Crew(unsigned budget, std::string why, const char* prog)
    : budget_(std::max(budget, 1u)), why_(std::move(why)), prog_(prog) {}

void Crew::say(unsigned threads, const std::string& why) {
  if (prog_ == nullptr) return;
  std::string line = std::string(prog_) + ": threads: " + std::to_string(threads);
  if (!why.empty()) line += " (" + why + ")";
  line += "\n";
  write_all(STDERR_FILENO, line);  // nowhere to say it if this fails; the report is the same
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
