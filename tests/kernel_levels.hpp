// Every kernel of some tables that this processor can run, each reached by
// narrowing the features kernels may use to what that kernel needs: the
// differential tests and fuzzers run a batch once a level, so a kernel
// added to a table is tested with no other change.
#pragma once

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cpu.hpp"
#include "platform/kernel_table.hpp"
#include "platform/kernel_testing.hpp"

namespace testing_support {

using filter::cpu::Features;

// The detected features first, then each entry's needs that the processor
// has, in table order, each kept only where the tables choose differently
// there than at every level before: the portable kernels (no feature)
// among them, since every table ends with one.
template <class... Entries>
std::vector<Features> kernel_levels(const filter::KernelTable<Entries>&... tables) {
  const Features detected = filter::cpu::detected();
  std::vector<Features> levels;
  std::vector<std::vector<const void*>> choices;
  const auto add = [&](Features level) {
    if (!detected.covers(level)) return;
    const std::vector<const void*> chosen = {&tables.choose(level)...};
    for (const auto& seen : choices) {
      if (seen == chosen) return;
    }
    levels.push_back(level);
    choices.push_back(chosen);
  };
  add(detected);
  (
      [&] {
        for (const auto& kernel : tables) add(kernel.needs);
      }(),
      ...);
  return levels;
}

// The entries of `table` this processor can run, in table order: each to be
// tested against a model on its own.
template <class Entry>
std::vector<const filter::Kernel<Entry>*> runnable(const filter::KernelTable<Entry>& table) {
  std::vector<const filter::Kernel<Entry>*> kernels;
  for (const auto& kernel : table) {
    if (filter::cpu::detected().covers(kernel.needs)) kernels.push_back(&kernel);
  }
  return kernels;
}

// The names of `features`, in cpu::names's order.
inline std::vector<std::string> feature_list(Features features) {
  std::vector<std::string> list;
  for (const filter::cpu::Named& named : filter::cpu::names) {
    if (features.covers(named.feature)) list.emplace_back(named.name);
  }
  return list;
}

// "avx2+bmi1", or "no features".
inline std::string feature_names(Features features) {
  std::string names;
  for (const std::string& name : feature_list(features)) names += (names.empty() ? "" : "+") + name;
  return names.empty() ? "no features" : names;
}

// The probe's mask of every feature it knows, as mask_variable takes it:
// each name of cpu::names ("sse2,avx2,..."), which forces every table's
// portable entry on a program started with it, on any architecture.
inline std::string every_feature_named() {
  std::string list;
  for (const filter::cpu::Named& named : filter::cpu::names) {
    list += (list.empty() ? "" : ",") + std::string(named.name);
  }
  return list;
}

// glibc's tunable that masks every flag the probe asks for: each flag of
// cpu::names once, in upper case, as glibc names it ("-AVX2,-SSE2,..."),
// which on x86 leaves detected() no feature.
inline std::string every_flag_tunable() {
  std::vector<std::string> flags;
  for (const filter::cpu::Named& named : filter::cpu::names) {
    std::istringstream words(named.flags);
    for (std::string flag; words >> flag;) {
      for (char& c : flag) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      bool seen = false;
      for (const std::string& other : flags) seen = seen || other == flag;
      if (!seen) flags.push_back(flag);
    }
  }
  std::string mask;
  for (const std::string& flag : flags) mask += (mask.empty() ? "-" : ",-") + flag;
  return "glibc.cpu.hwcaps=" + mask;
}

// What each table chooses at `level`: "tokens: avx2, answers: portable".
template <class... Entries>
std::string chosen_at(Features level, const filter::KernelTable<Entries>&... tables) {
  std::string text;
  for (const std::string& choice : filter::choices(level, tables...)) {
    text += (text.empty() ? "" : ", ") + choice;
  }
  return text;
}

// The same for a program's list of tables (listmin::detail::tables and the
// like, which call visit(table...)).
template <class Tables>
std::vector<Features> levels_of(Tables tables) {
  return tables([](const auto&... each) { return kernel_levels(each...); });
}
template <class Tables>
std::string chosen_in(Features level, Tables tables) {
  return tables([level](const auto&... each) { return chosen_at(level, each...); });
}

// While it lives, kernels chosen may use only `level`'s features.
class AtLevel {
 public:
  explicit AtLevel(Features level) { filter::cpu::limit_usable(level); }
  ~AtLevel() { filter::cpu::limit_usable(filter::cpu::every_feature); }
  AtLevel(const AtLevel&) = delete;
  AtLevel& operator=(const AtLevel&) = delete;
};

}  // namespace testing_support
