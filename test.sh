#!/bin/sh
# Builds both programs and the package, and runs the whole test suite (after
# scripts/setup).
set -eu
cd "$(dirname "$0")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
cmake --build build --target package
ctest --test-dir build --output-on-failure -j"$(nproc)"
