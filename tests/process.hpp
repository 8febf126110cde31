// Running a built program as a process, as a user would: input on standard
// input, report and diagnostics captured.
#pragma once

#include <string>

namespace testing_support {

struct Outcome {
  std::string out;
  std::string err;
  int status = 0;  // the exit status, or 128 + the signal that ended it
};

Outcome run(const std::string& program, const std::string& input);

}  // namespace testing_support
