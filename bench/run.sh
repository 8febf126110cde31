#!/bin/bash
# The benchmark: installs its tools, builds Release with the benchmark tools,
# then times both programs against their peers on deterministic batches and
# writes bench/results.md and bench/throughput.png.
# Usage: bench/run.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${1:-} != --no-install ]]; then
  .ci/install-packages cmake make g++ libbenchmark-dev hyperfine time valgrind gnuplot-nox python3 mawk
fi

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBENCHMARKS=ON >/dev/null
cmake --build build/bench -j "$(($(nproc) < 4 ? $(nproc) : 4))" >/dev/null
python3 bench/bench.py
