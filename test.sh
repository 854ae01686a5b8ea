#!/bin/sh
# Sets up what the tests need, builds both programs, the compatibility
# library and the package, and runs the whole test suite.
set -eu
cd "$(dirname "$0")"
sh scripts/setup tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVERNUDGE_TESTS=ON
cmake --build build -j"$(nproc)"
cmake --build build --target package
ctest --test-dir build --output-on-failure -j"$(nproc)"
