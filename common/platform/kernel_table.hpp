// A component's kernels, one table of them: each entry names a kernel, the
// processor features it needs and its entry points, in priority order, the
// portable entry last and needing nothing. choose() serves every table.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/cpu.hpp"

namespace filter {

// The function an entry point of type `Entry` (a pointer) points to. Each
// ISA's entry points are declared with it once, same-named in a namespace
// of that ISA (`namespace avx2 { Signature<TokenBlock> tokens; }`), in the
// header its kernel files and its table both include; the kernel files
// define them by qualified name (`avx2::tokens`), so that a definition that
// differs from its declaration does not compile.
template <class Entry>
using Signature = std::remove_pointer_t<Entry>;

template <class Entry>
struct Kernel {
  const char* name;
  cpu::Features needs;
  Entry entry;
};

template <class Entry>
struct KernelTable {
  const char* component;  // what the kernels do, as the debug listing names it
  const Kernel<Entry>* first;
  std::size_t size;

  const Kernel<Entry>* begin() const { return first; }
  const Kernel<Entry>* end() const { return first + size; }

  // The first entry whose features `usable` covers: the portable one at worst.
  const Kernel<Entry>& choose(cpu::Features usable) const {
    for (const Kernel<Entry>& kernel : *this) {
      if (usable.covers(kernel.needs)) return kernel;
    }
    return first[size - 1];
  }
};

// What each table chooses at `usable`, as "COMPONENT: NAME".
template <class... Entries>
std::vector<std::string> choices(cpu::Features usable, const KernelTable<Entries>&... tables) {
  return {std::string(tables.component) + ": " + tables.choose(usable).name...};
}

// The table of the entries in `kernels`, a static array.
template <class Entry, std::size_t size>
constexpr KernelTable<Entry> kernel_table(const char* component,
                                          const Kernel<Entry> (&kernels)[size]) {
  return {component, kernels, size};
}

}  // namespace filter
