#!/bin/sh
# Sets up a Debian 12 machine, builds both programs and runs vernudge on eight
# demonstration libraries, showing one library's version needs before and after.
set -eu
cd "$(dirname "$0")"
sh scripts/setup
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

rm -rf build/demo-run
cp -r build/demo build/demo-run
cd build/demo-run
echo "== libxul.so needs, before:"
objdump -p libxul.so | sed -n '/Version References/,$p'
echo "== vernudge:"
../run32 ../vernudge
echo "== patched.libxul.so needs, after:"
objdump -p patched.libxul.so | sed -n '/Version References/,$p'
echo "== the demonstration is in $(pwd)"
