#!/bin/sh
# Prints how fast vernudge and vernudge-b rewrite real machine code: the
# passes' throughput beside a literal scan's, a whole run beside copying the
# same eight files with cat, peak memory, and run time from 1 MB to 512 MB.
# It measures and prints; it never fails on a figure. Needs scripts/setup.
set -eu
cd "$(dirname "$0")/.."
build=$(pwd)/build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVERNUDGE_BENCH=ON -DVERNUDGE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vernudge-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
names="libnssutil3.so libxul.so libfreebl3.so libsoftokn3.so libnssdbm3.so libnss3.so libmozsqlite3.so libnspr4.so"

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = "177ELF" ]; }

# ELF files of the machine between two sizes (in bytes), largest first, or
# smallest first with a third argument -n.
elf_files() {
	find /usr /opt -xdev -type f -size +"$1"c -size -"$2"c -printf '%s %p\n' 2>/dev/null |
		sort ${3:--rn} | while read -r _ path; do is_elf "$path" && echo "$path"; done || true
}

# Real machine code of the given size in MB: the largest binaries, end to end.
machine_code() {
	elf_files 1000000 2000000000 | head -40 | while read -r path; do cat "$path"; done | head -c "$(($1 * 1000000))"
}

# 32-bit programs run natively where the kernel can, else under qemu-i386.
mkdir "$work/probe"
if (cd "$work/probe" && "$build/vernudge" >/dev/null 2>&1); [ $? -eq 1 ]; then
	run32= ; how="natively"
else
	run32=qemu-i386 ; how="under qemu-i386: this machine cannot run 32-bit code, so the 32-bit figures
are the emulator's; the x86-64 builds of the same sources stand in for the hardware"
fi
echo "32-bit programs run $how."

# The realistic set: one library of 100+ MB, seven of 0.1 to 2 MB.
set_dir=$work/set
mkdir "$set_dir"
big=$(elf_files 100000000 300000000 -n | head -1)
if [ -n "$big" ]; then cp "$big" "$set_dir/libxul.so"; else machine_code 120 >"$set_dir/libxul.so"; fi
small=$(elf_files 100000 2000000 | head -7)
for name in $names; do
	[ "$name" = libxul.so ] && continue
	path=$(echo "$small" | head -1)
	small=$(echo "$small" | tail -n +2)
	cp "$path" "$set_dir/$name"
done
echo
echo "The set: libxul.so ${big:-(largest binaries end to end)}, $(du -b "$set_dir/libxul.so" | cut -f1) bytes;"
sizes=$(find "$set_dir" -type f ! -name libxul.so -printf '%s\n' | sort -n)
echo "seven more of $(echo "$sizes" | head -1) to $(echo "$sizes" | tail -1) bytes."

# Median wall time in ms of a command run in a folder: median_ms DIR RUNS PREPARE COMMAND
median_ms() {
	(cd "$1" && hyperfine -N --style none --warmup 1 --runs "$2" ${3:+--prepare "$3"} \
		--export-csv "$work/times.csv" "$4" >/dev/null 2>&1) &&
		awk -F, 'NR == 2 {printf "%.1f", $4 * 1000}' "$work/times.csv"
}

program() { # program NAME -> the command that runs it
	case $1 in
	*-native) echo "$build/$1" ;;
	*) echo "${run32:+$run32 }$build/$1" ;;
	esac
}

programs="vernudge vernudge-b"
literal=vernudge-literal
if [ -n "$run32" ]; then
	programs="$programs vernudge-native"
	literal="vernudge-literal vernudge-literal-native"
fi

echo
echo "== Both passes over libxul.so (medians)"
for flavour in bench-passes bench-passes-b; do
	${run32:+$run32} "$build/$flavour" "$set_dir/libxul.so" "$flavour (32-bit)"
done
[ -n "$run32" ] && "$build/bench-passes-native" "$set_dir/libxul.so" "bench-passes-native (x86-64)"

cat_copy="sh -c 'for f in $names; do cat \$f > copy.\$f; done'"
for regime in rerun fresh; do
	echo
	if [ $regime = rerun ]; then
		echo "== A whole run, outputs already there from the run before (median ms, ratio to cat)"
		prepare=
	else
		echo "== A whole run into a folder without outputs (median ms, ratio to cat)"
		prepare="sh -c 'rm -f copy.* patched.*'"
	fi
	cat_ms=$(median_ms "$set_dir" 15 "$prepare" "$cat_copy")
	printf '%-26s %8s ms\n' "cat, one per file" "$cat_ms"
	for name in $programs $literal; do
		case $name in *literal*) runs=3 ;; *) runs=15 ;; esac
		ms=$(median_ms "$set_dir" $runs "$prepare" "$(program $name)")
		printf '%-26s %8s ms   %5.2f x cat\n' "$name" "$ms" "$(echo "$ms $cat_ms" | awk '{print $1 / $2}')"
	done
done

echo
echo "== Peak memory of a run (largest input $(($(du -b "$set_dir/libxul.so" | cut -f1) / 1024)) KiB)"
for name in $programs; do
	kib=$(cd "$set_dir" && /usr/bin/time -f %M $(program $name) 2>&1 >/dev/null | tail -1)
	printf '%-26s %8s KiB%s\n' "$name" "$kib" "$(case $name in *native*) ;; *) [ -n "$run32" ] && echo " (with the emulator)" ;; esac)"
done

echo
echo "== Run time by input size (one input of that size, seven empty; median ms)"
grow_dir=$work/grow
mkdir "$grow_dir"
for name in $names; do : >"$grow_dir/$name"; done
for mb in 1 8 64 512; do
	machine_code $mb >"$grow_dir/libxul.so"
	line=$(printf '%4d MB' $mb)
	for name in $programs; do
		ms=$(median_ms "$grow_dir" 5 "" "$(program $name)")
		line="$line   $name $ms ms"
	done
	echo "$line"
done
