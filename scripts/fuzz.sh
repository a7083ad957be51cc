#!/usr/bin/env bash
# Runs every fuzz target for longer than the test command does (default 10 minutes
# each), in the checked build folder that scripts/test.sh makes.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET-REGEX]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
pattern=${2:-fuzz_}
checked_dir=${TWSP_CHECKED_BUILD_DIR:-build-checked}
scripts/install-deps.sh
cmake -S . -B "$checked_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTWSP_SANITIZE=ON -DTWSP_FUZZ=ON -DTWSP_BENCHMARKS=OFF -DTWSP_FUZZ_SECONDS="$seconds"
cmake --build "$checked_dir"
cd "$checked_dir"
QT_QPA_PLATFORM=offscreen ctest -L fuzz -R "$pattern" --output-on-failure --timeout $((seconds * 2 + 60)) -j"$(nproc)"
