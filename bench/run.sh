#!/bin/sh
# Prints how fast vernudge rewrites the real i386 libraries, as Debian
# packages them (fetched once by scripts/corpus; the packages and versions
# are printed): whole runs side by side against the floor (the program's own
# reading and writing with no passes) and the limit (the floor with one plain
# read of every byte: the least a sweep can cost), the floor with a touch of
# each page, vernudge with each of its sweeps alone, cat and a literal scan,
# in a folder that holds the outputs of a run before and in one that does
# not; each sweep's instructions per byte; peak memory; run time by input
# size. It prints
# figures and fails on none, but it fails when a build's report or outputs
# differ from the literal scan's. Then vernudge-check's peak memory on
# libxul.so, and on crafted files beside it. Says on standard error what it
# runs and how far it is. Needs scripts/setup tests.
set -eu
cd "$(dirname "$0")/.."
build=$(pwd)/build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVERNUDGE_BENCH=ON -DVERNUDGE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
bench=$build/bench
runs=${RUNS:-61}
# The names the build rewrites, in its order.
names=$(cat "$build/library-table/names")

# The corpus: real i386 machine code, shared with the tests, fetched once.
corpus=$(pwd)/build-corpus
sh scripts/corpus "$corpus" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/vernudge-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
set_dir=$work/set
cp -r "$corpus/set" "$set_dir"
echo "vernudge benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
echo "Corpus: $(cat "$corpus/versions")"
for name in $names; do printf '  %-18s %10d bytes\n' "$name" "$(stat -c %s "$set_dir/$name")"; done

# 32-bit programs run as the build found: natively, or under qemu-i386, whose
# figures are the emulator's; then x86-64 builds of the same sources stand
# for the hardware.
emulator=$("$build/run32" --emulator)
if [ -z "$emulator" ]; then
	floor=$bench/vernudge-floor
	page_touch=$bench/vernudge-touch
	limit=$bench/vernudge-limit
	programs="$build/vernudge $build/vernudge-b"
	# vernudge with each sweep alone, whatever this processor has.
	paths="$bench/vernudge-avx2 $bench/vernudge-sse2 $bench/vernudge-mmx-movemask $bench/vernudge-mmx $bench/vernudge-portable"
	grep -qw avx2 /proc/cpuinfo || paths=${paths#* }
	# The portable path as a processor without SSE2 runs it: glibc's memchr
	# there is its plain i686 one, here an SSE2 one chosen at start.
	without_sse2="env GLIBC_TUNABLES=glibc.cpu.hwcaps=-SSE2,-AVX2,-SSE4_2 $bench/vernudge-portable"
	literal=$bench/vernudge-literal
	echo "32-bit programs run natively."
else
	floor=$bench/vernudge-floor-native
	page_touch=$bench/vernudge-touch-native
	limit=$bench/vernudge-limit-native
	programs=$bench/vernudge-native
	paths=
	without_sse2=
	literal=$bench/vernudge-literal-native
	echo "This machine runs 32-bit programs only under $emulator: the figures below are of x86-64 builds"
	echo "of the same sources (-march=x86-64, the same SSE2 code); the 32-bit builds are checked and timed apart."
fi

# Every build's report and outputs must be the literal scan's, byte for byte.
run_in_copy() { # run_in_copy DIR COMMAND...: a fresh copy of the set, the report in DIR/report
	rm -rf "$1"
	cp -r "$set_dir" "$1"
	dir=$1
	shift
	(cd "$dir" && "$@" >report)
}
run_in_copy "$work/want" "$literal"
mismatches=0
for program in "$build/vernudge" "$build/vernudge-b" ${emulator:+$programs}; do
	case $program in
	*-native) run_in_copy "$work/got" "$program" ;;
	*) run_in_copy "$work/got" "$build/run32" "$program" ;;
	esac
	for file in report $(for name in $names; do echo "patched.$name"; done); do
		if ! cmp -s "$work/want/$file" "$work/got/$file"; then
			echo "MISMATCH: $(basename "$program")'s $file differs from the literal scan's"
			mismatches=$((mismatches + 1))
		fi
	done
done
[ $mismatches -eq 0 ] && echo "Reports and outputs of every build equal the literal scan's."
rm -rf "$work/want" "$work/got"

printf 'for f in %s; do cat "$f" >"copy.$f"; done\n' "$names" >"$work/cat-all"

# Adds to each row of rounds its ratio to the limit's time.
against_limit() {
	awk '{ row[NR] = $0; ms[NR] = $1; if ($NF ~ /^vernudge-limit/) limit = $1 }
	END { for (n = 1; n <= NR; n++) printf "%s%s\n", row[n], limit ? sprintf("  (%.2f x the limit)", ms[n] / limit) : "" }'
}
for regime in rerun fresh; do
	echo
	if [ $regime = rerun ]; then
		echo "== Whole runs, the outputs of a run before already there (median of $runs rounds; ratio to the floor)"
		prepare=
	else
		echo "== Whole runs into a folder without outputs (median of $runs rounds; ratio to the floor)"
		prepare="rm -f patched.* copy.*"
	fi
	(cd "$set_dir" && "$floor" >/dev/null && sh "$work/cat-all")
	# Every ratio is to the floor of the same series, the literal scan's too.
	echo "  load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
	"$bench/rounds" "$runs" "$set_dir" "$prepare" "$floor" "$limit" "$page_touch" $programs $paths \
		${without_sse2:+"$without_sse2"} "sh $work/cat-all" "$literal" | against_limit
	if [ -n "$emulator" ]; then
		echo "  the 32-bit builds under $emulator (3 rounds; the emulator's speed):"
		"$bench/rounds" 3 "$set_dir" "$prepare" "$emulator $bench/vernudge-floor" "$emulator $bench/vernudge-limit" \
			"$emulator $build/vernudge" "$emulator $build/vernudge-b" | against_limit | sed 's/^/  /'
	fi
done

# Instructions per byte of each sweep: a whole run's count less the floor's,
# over the bytes swept, counted by callgrind, the same on any machine, over
# the libraries with libxul.so cut to its first 16 MB. Valgrind runs no
# AVX2 in 32-bit programs; perf counts the shipped programs where it can.
echo
small=$work/small
mkdir "$small"
for name in $names; do head -c 16000000 "$set_dir/$name" >"$small/$name"; done
bytes=$(cat "$small"/lib*.so | wc -c)
callgrind() {
	(cd "$small" && rm -f patched.* && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
		awk '/Collected/ {print $NF}')
}
echo "== Instructions per byte of each sweep (callgrind, less the floor's, over $bytes bytes of the corpus)"
echo "bench: callgrind counts the floor's instructions" >&2
base=$(callgrind "$bench/vernudge-floor")
for program in $bench/vernudge-sse2 $bench/vernudge-mmx-movemask $bench/vernudge-mmx $bench/vernudge-portable; do
	echo "bench: callgrind counts $(basename "$program")'s instructions" >&2
	echo "  $(callgrind "$program" | awk -v b="$base" -v n="$bytes" '{printf "%.3f", ($1 - b) / n}')  $(basename "$program")"
done
rm -rf "$small"
if perf stat -x, -e instructions true 2>/dev/null >/dev/null && ! perf stat -x, -e instructions true 2>&1 | grep -q 'not supported'; then
	count() { (cd "$set_dir" && perf stat -x, -e instructions "$@" 2>&1 >/dev/null | awk -F, '/instructions/ {print $1}'); }
	base=$(count "$floor")
	all_bytes=$(cat "$set_dir"/lib*.so | wc -c)
	echo "== Instructions per byte of the shipped programs' sweeps (perf stat, less the floor's, over $all_bytes bytes)"
	for program in $programs; do
		echo "  $(count "$program" | awk -v b="$base" -v n="$all_bytes" '{printf "%.3f", ($1 - b) / n}')  $(basename "$program")"
	done
fi

echo
echo "== Peak memory of a whole run (largest input $(($(stat -c %s "$set_dir/libxul.so") / 1024)) KiB)"
"$bench/rounds" 1 "$set_dir" "" "$floor" $programs | awk '{printf "%12s KiB  %s\n", $5, $7}'

echo
echo "== vernudge-check's peak memory on libxul.so ($(($(stat -c %s "$set_dir/libxul.so") / 1024)) KiB), and its time"
(cd "$set_dir" && /usr/bin/time -f "%M KiB  %e s" "$build/run32" "$build/vernudge-check" libxul.so 2>&1 >/dev/null | tail -1 |
	sed 's/^/  /')

echo
echo "== vernudge-check on crafted worst cases beside libxul.so: size, peak memory and time, bytes read (strace)"
# Under qemu-i386 the peak holds the emulator's own: the small library's is the base.
crafted_dir=$work/crafted
mkdir "$crafted_dir"
gcc -m32 -shared -fPIC -Wl,--hash-style=sysv -o "$crafted_dir/small.so" tests/fixtures/families.c
gcc -O2 -o "$crafted_dir/crafted" tests/fixtures/crafted.c
for kind in verneed-loop endless-dynamic copied-names scattered-names; do
	"$crafted_dir/crafted" $kind "$crafted_dir/small.so" "$crafted_dir/$kind.so"
done
for file in "$crafted_dir/small.so" "$set_dir/libxul.so" "$crafted_dir"/*-*.so; do
	peak=$(/usr/bin/time -f "%M KiB  %e s" "$build/run32" "$build/vernudge-check" "$file" 2>&1 >/dev/null | tail -1)
	strace -f -qq -s 0 -e trace=pread64 -e signal=none -o "$crafted_dir/trace" \
		"$build/run32" "$build/vernudge-check" "$file" >/dev/null 2>&1 || true
	read=$(awk -F'= ' '/pread64/ { sum += $NF } END { print sum + 0 }' "$crafted_dir/trace")
	printf '  %-20s %10d bytes  %-18s %12d bytes read\n' "$(basename "$file")" "$(stat -c %s "$file")" "$peak" "$read"
done

echo
echo "== Run time by input size: libxul.so of that size (its machine code, repeated), the rest empty; median of $runs"
grow_dir=$work/grow
mkdir "$grow_dir"
for name in $names; do : >"$grow_dir/$name"; done
for mb in 1 8 64 512; do
	echo "bench: $runs rounds at $mb MB" >&2
	copies=$((mb * 1000000 / $(stat -c %s "$set_dir/libxul.so") + 1))
	for _ in $(seq $copies); do cat "$set_dir/libxul.so"; done | head -c $((mb * 1000000)) >"$grow_dir/libxul.so"
	"$bench/rounds" "$runs" "$grow_dir" "" "$floor" "$limit" "$page_touch" $programs | against_limit |
		awk -v mb=$mb '{printf "%4d MB  %9s ms  %5s x  %-24s %s %s %s %s\n", mb, $1, $3, $7, $8, $9, $10, $11}'
done
rm -f "$grow_dir"/*

exit $((mismatches != 0))
