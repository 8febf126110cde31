// Golden cases: an input, the exact report, the exit status and a pattern
// for the whole error stream, run against the built program.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "process.hpp"

namespace testing_support {

struct Golden {
  const char* name;
  std::string input;
  std::string report;
  int status;
  const char* diagnostic;  // ECMAScript pattern for all of stderr; "" when it must be empty
};

inline void check_golden(const std::string& program, const Golden& golden) {
  SCOPED_TRACE(golden.name);
  const Outcome got = run(program, golden.input);
  EXPECT_EQ(got.out, golden.report);
  EXPECT_EQ(got.status, golden.status);
  if (*golden.diagnostic == '\0') {
    EXPECT_EQ(got.err, "");
  } else {
    EXPECT_TRUE(std::regex_match(got.err, std::regex(golden.diagnostic))) << "stderr: " << got.err;
  }
}

}  // namespace testing_support
