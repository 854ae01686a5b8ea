#!/bin/sh
# Sets up a Debian 12 machine, builds both programs, the check and the
# compatibility library, and runs vernudge on eight demonstration
# libraries: one library's version needs before and after, its first call
# into glibc without the compatibility library and with it, and what the
# check says of the rewritten library on glibc 2.3.
set -eu
cd "$(dirname "$0")"
sh scripts/setup
# A new build folder leaves the tests out (they need more set-up); one that
# test.sh configured keeps them.
tests=
[ -e build/CMakeCache.txt ] || tests=-DVERNUDGE_TESTS=OFF
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $tests
cmake --build build -j"$(nproc)" --target vernudge vernudge-b vernudge-check vernudge-compat demo-libs demo-call

rm -rf build/demo-run
cp -r build/demo build/demo-run
cd build/demo-run
compat=$(cd .. && pwd)/libvernudge-compat.so
echo "== libxul.so needs, before:"
objdump -p libxul.so | sed -n '/Version References/,$p'
echo "== vernudge:"
../run32 ../vernudge
echo "== patched.libxul.so needs, after:"
objdump -p patched.libxul.so | sed -n '/Version References/,$p'
echo "== its first call into glibc, unlinkat, which is new in glibc 2.4:"
../run32 ../demo-call ./patched.libxul.so || echo "(exit status $?)"
echo "== the same with the compatibility library, LD_PRELOAD=$compat:"
../run32 -E LD_PRELOAD="$compat" ../demo-call ./patched.libxul.so
echo "== what vernudge-check says of it on glibc 2.3:"
../run32 ../vernudge-check ./patched.libxul.so
echo "== the demonstration is in $(pwd)"
