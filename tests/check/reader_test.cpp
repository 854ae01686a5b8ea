// Usage: reader-test LIBRARY...
// The check's ELF reader under AddressSanitizer and UndefinedBehaviorSanitizer:
// each LIBRARY (built the way the check's tests build them) must read whole;
// then each cut short at every length, and with each of its first 4096 bytes
// set to 0x00 and to 0xff in turn, and the inputs the fuzzer found, must give
// an answer, never a read outside the file. Prints a count and exits 1 if a
// whole library did not read.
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

std::string read(const std::string &bytes)
{
	++reads;
	LibraryFacts facts;
	return read_library(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), facts);
}

} // namespace

int main(int argc, char **argv)
{
	int failures = 0;
	for (int n = 1; n < argc; ++n) {
		std::ifstream in(argv[n], std::ios::binary);
		const std::string whole((std::istreambuf_iterator<char>(in)),
					std::istreambuf_iterator<char>());
		const std::string problem = read(whole);
		if (whole.empty() || !problem.empty()) {
			printf("%s: %s\n", argv[n], whole.empty() ? "empty" : problem.c_str());
			++failures;
		}
		for (size_t length = 0; length < whole.size(); ++length)
			read(whole.substr(0, length));
		for (size_t at = 0; at < whole.size() && at < 4096; ++at)
			for (const char value : {'\0', '\xff'}) {
				std::string changed = whole;
				changed[at] = value;
				read(changed);
			}
	}
	for (const std::string &bytes : found_by_the_fuzzer)
		read(bytes);
	printf("%zu reads, %d libraries that did not read whole\n", reads, failures);
	return failures == 0 ? 0 : 1;
}
