// Usage: reader-test LIBRARY...
// The check's ELF reader under AddressSanitizer and UndefinedBehaviorSanitizer:
// each LIBRARY (built the way the check's tests build them) must read whole,
// or give an answer if its name starts with "crafted"; then each cut short
// at every length, and with each of its first 4096 bytes set to 0x00 and to
// 0xff in turn (larger than the 64 KiB its reader reads at once: at 2048
// lengths spread over it, and its first 1024 bytes), and the inputs the fuzzer found,
// must give an answer, never a read outside the file. Prints a count and
// exits 1 if a whole library did not read.
#include "elf_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What the fuzzer found (tests/check/fuzz_reader.cpp), in the forms that
// once read outside the file.
const std::vector<std::string> found_by_the_fuzzer = {
#include "fuzz_found.inc"
};

size_t reads = 0;

// Why the first SIZE bytes of BYTES, read in place, are no library that
// reads whole; empty where they are one.
std::string read(const std::string &bytes, size_t size)
{
	++reads;
	LibraryFacts facts;
	const auto error = read_library(reinterpret_cast<const unsigned char *>(bytes.data()), size, facts);
	return error ? error->why : "";
}

} // namespace

int main(int argc, char **argv)
{
	int failures = 0;
	for (int n = 1; n < argc; ++n) {
		std::ifstream in(argv[n], std::ios::binary);
		std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		const std::string problem = read(whole, whole.size());
		const std::string name = argv[n];
		const bool crafted = name.substr(name.rfind('/') + 1).rfind("crafted", 0) == 0;
		if (whole.empty() || (!problem.empty() && !crafted)) {
			printf("%s: %s\n", argv[n], whole.empty() ? "empty" : problem.c_str());
			++failures;
		}
		const bool large = whole.size() > 65536;
		const size_t step = large ? whole.size() / 2048 : 1;
		for (size_t length = 0; length < whole.size(); length += step)
			read(whole, length);
		for (size_t at = 0; at < whole.size() && at < (large ? 1024u : 4096u); ++at) {
			const char was = whole[at];
			for (const char value : {'\0', '\xff'}) {
				whole[at] = value;
				read(whole, whole.size());
			}
			whole[at] = was;
		}
	}
	for (const std::string &bytes : found_by_the_fuzzer)
		read(bytes, bytes.size());
	printf("%zu reads, %d libraries that did not read whole\n", reads, failures);
	return failures == 0 ? 0 : 1;
}
