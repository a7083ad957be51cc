#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test; then builds the
# tests again with AddressSanitizer and UndefinedBehaviorSanitizer (clang) in a second
# build folder, with the fuzz targets, and runs them there (each fuzz target for
# TWSP_FUZZ_SECONDS, 20 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${TWSP_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir"
(cd "$build_dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j"$(nproc)")

checked_dir=${TWSP_CHECKED_BUILD_DIR:-build-checked}
cmake -S . -B "$checked_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTWSP_SANITIZE=ON -DTWSP_FUZZ=ON -DTWSP_BENCHMARKS=OFF \
  -DTWSP_FUZZ_SECONDS="${TWSP_FUZZ_SECONDS:-20}"
cmake --build "$checked_dir"
cd "$checked_dir"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/../scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600 -j"$(nproc)"
