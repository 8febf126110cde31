// The probe's reading of the list of features the environment masks.
#include "platform/cpu.hpp"

#include <gtest/gtest.h>

namespace cpu = filter::cpu;

TEST(Probe, ReadsTheFeaturesAListNames) {
  struct Case {
    const char* list;
    cpu::Features named;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"avx2", cpu::avx2},
      {"avx2,sse2", cpu::avx2 | cpu::sse2},
      {" neon\t,, bmi2 ", cpu::neon | cpu::bmi2},
      {"sse2,sse2", cpu::sse2},
      // Only whole names: not a prefix, an extension of one, or a flag.
      {"avx", {}},
      {"avx2x,bmi", {}},
      {"asimd", {}},
      {"AVX2", {}},
      {"avx512,popcnt", cpu::popcnt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cpu::named_in(c.list).bits, c.named.bits) << (c.list ? c.list : "(none)");
  }
}

TEST(Probe, ReadsEveryNameItKnows) {
  for (const cpu::Named& named : cpu::names) {
    EXPECT_EQ(cpu::named_in(named.name), named.feature) << named.name;
  }
}
