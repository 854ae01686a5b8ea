#!/bin/sh
# Sets up what the tests need, builds both programs, the compatibility
# library and the package, and runs the whole test suite. With
# VERNUDGE_EMULATE=yes it does all that as a machine whose kernel cannot
# start i386 programs would: under no-i386, every i386 program emulated.
set -eu
cd "$(dirname "$0")"
if [ "${VERNUDGE_EMULATE-}" = yes ] && [ -z "${VERNUDGE_UNDER_NO_I386-}" ]; then
	command -v cc >/dev/null || sh scripts/setup
	mkdir -p build-no-i386
	cc -O2 -o build-no-i386/no-i386 scripts/no-i386.c
	VERNUDGE_UNDER_NO_I386=yes exec build-no-i386/no-i386 sh "$0" "$@"
fi
sh scripts/setup tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVERNUDGE_TESTS=ON
cmake --build build -j"$(nproc)"
cmake --build build --target package
status=0
# ctest leaves these from an earlier run where this one has none to write.
rm -f build/Testing/Temporary/LastTestsFailed.log build/Testing/Temporary/LastTestsDisabled.log
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=$?
# Why each skipped test was skipped, where the user reads.
sh scripts/test-summary build
exit $status
