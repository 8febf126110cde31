// Prints the processor's features and every kernel table, for kernels.sh:
//   feature FEATURE FLAG...              each one the probe knows, with the
//                                        /proc/cpuinfo flags it stands for
//   features [FEATURE...]                those detected
//   usable [FEATURE...]                  those the kernels may use here
//   kernel COMPONENT NAME [FEATURE...]   each entry, in priority order
//   chosen COMPONENT NAME                the entry the table chooses here
//   masked VARIABLE=LIST                 the probe's mask of every feature
//                                        above, as an environment entry
//   tunable TUNABLE                      glibc's tunable that masks every
//                                        flag above
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel_levels.hpp"
#include "listmin_kernels.hpp"
#include "platform/cpu.hpp"
#include "tokens/token_kernels.hpp"
#include "trimatch_kernels.hpp"

namespace {

std::string names_of(filter::cpu::Features features) {
  std::string text;
  for (const std::string& name : testing_support::feature_list(features)) text += " " + name;
  return text;
}

template <class Entry>
std::string listing(const filter::KernelTable<Entry>& table) {
  std::string text;
  for (const auto& kernel : table) {
    text += std::string("kernel ") + table.component + " " + kernel.name + names_of(kernel.needs) +
            "\n";
  }
  return text + "chosen " + table.component + " " + table.choose(filter::cpu::usable()).name + "\n";
}

}  // namespace

// Every table once, as the programs list the tables they choose from: a
// table added to a program's list is printed with no line here.
std::string every_listing() {
  std::string text;
  std::vector<const void*> seen;
  const auto add = [&](const auto& table) {
    if (std::find(seen.begin(), seen.end(), &table) != seen.end()) return;
    seen.push_back(&table);
    text += listing(table);
  };
  const auto add_all = [&](const auto&... tables) {
    (add(tables), ...);
    return 0;
  };
  listmin::detail::tables(add_all);
  trimatch::detail::tables(add_all);
  return text;
}

int main() {
  std::string known;
  for (const filter::cpu::Named& named : filter::cpu::names) {
    known += std::string("feature ") + named.name + " " + named.flags + "\n";
  }
  const std::string text = known + "features" + names_of(filter::cpu::detected()) + "\n" +
                           "usable" + names_of(filter::cpu::usable()) + "\n" + every_listing() +
                           "masked " + filter::cpu::mask_variable + "=" +
                           testing_support::every_feature_named() + "\n" + "tunable " +
                           testing_support::every_flag_tunable() + "\n";
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
