#!/bin/bash
# The benchmark: installs its tools, builds Release with the benchmark tools
# (and the programs for arm64, whose instructions are counted under
# qemu-user), then times both programs against their peers on deterministic
# batches and writes bench/results.md and bench/throughput.png.
# Usage: bench/run.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} != --no-install ]]; then
  .ci/install-packages cmake make g++ libbenchmark-dev hyperfine time valgrind gnuplot-nox python3 mawk \
    g++-aarch64-linux-gnu qemu-user
fi

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBENCHMARKS=ON >/dev/null
cmake --build build/bench -j "$(($(nproc) < 4 ? $(nproc) : 4))" >/dev/null
cmake -S . -B build/bench-arm64 -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-arm64.cmake >/dev/null
cmake --build build/bench-arm64 -j "$(($(nproc) < 4 ? $(nproc) : 4))" >/dev/null
python3 bench/bench.py
