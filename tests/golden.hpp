// Golden cases: an input, the exact report, the exit status and the exact
// error stream, run against the built program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "process.hpp"

namespace testing_support {

struct Golden {
  const char* name;
  std::string input;
  std::string report;
  int status;
  std::string diagnostic;  // all of stderr
};

inline void check_golden(const std::string& program, const Golden& golden) {
  SCOPED_TRACE(golden.name);
  const Outcome got = run(program, golden.input);
  EXPECT_EQ(got.out, golden.report);
  EXPECT_EQ(got.status, golden.status);
  EXPECT_EQ(got.err, golden.diagnostic);
}

}  // namespace testing_support
