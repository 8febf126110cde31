// The one error both the reader and the writer throw.
#pragma once

#include <stdexcept>

namespace filter {

// A batch that cannot be answered: malformed input, or an I/O error.
// what() is the diagnostic without the program's name.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace filter
