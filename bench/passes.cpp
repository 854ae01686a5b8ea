// Prints the throughput of both rewrite passes over one real file, with the
// fast searches and with a literal scan (a bounded string comparison at
// every offset), as medians of repeated runs.
#include "scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint32_t magic2_4 = 0x0d696914;
const char glibc2_4[] = "GLIBC_2.4";

// Both passes as the tool runs them, minus the printing.
uint32_t fast_passes(unsigned char *image, uint32_t size)
{
	uint32_t found = 0;
	for (uint32_t at = next_word(image, size, 0, magic2_4); at < size;
	     at = next_word(image, size, at + 4, magic2_4))
		++found;
	for (uint32_t at = next_bytes(image, size, 0, glibc2_4, 10); at < size;
	     at = next_bytes(image, size, at + 1, glibc2_4, 10))
		++found;
	return found;
}

uint32_t literal_passes(unsigned char *image, uint32_t size)
{
	uint32_t found = 0;
	for (uint32_t at = 0; at + 4 <= size; at += 4) {
		uint32_t word;
		memcpy(&word, image + at, 4);
		found += word == magic2_4;
	}
	for (uint32_t at = 0; at + 10 <= size; ++at)
		found += strncmp(reinterpret_cast<char *>(image) + at, glibc2_4, 10) == 0;
	return found;
}

double median_gbps(uint32_t (*passes)(unsigned char *, uint32_t), unsigned char *image, uint32_t size,
		   int runs, uint32_t *found)
{
	std::vector<double> rates;
	for (int n = 0; n < runs; ++n) {
		const auto start = std::chrono::steady_clock::now();
		*found = passes(image, size);
		const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
		rates.push_back(size / took.count() / 1e9);
	}
	std::sort(rates.begin(), rates.end());
	return rates[rates.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		fprintf(stderr, "usage: %s FILE LABEL\n", argv[0]);
		return 2;
	}
	FILE *file = fopen(argv[1], "rb");
	if (file == nullptr) {
		perror(argv[1]);
		return 1;
	}
	std::vector<unsigned char> image;
	unsigned char chunk[1 << 16];
	for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
		image.insert(image.end(), chunk, chunk + got);
	fclose(file);
	const auto size = static_cast<uint32_t>(image.size());
	uint32_t fast_found = 0;
	uint32_t literal_found = 0;
	const double fast = median_gbps(fast_passes, image.data(), size, 15, &fast_found);
	const double literal = median_gbps(literal_passes, image.data(), size, 3, &literal_found);
	printf("%-34s %6.2f GB/s   literal %5.2f GB/s   (%.0f MB, %u matches%s)\n", argv[2], fast, literal,
	       size / 1e6, fast_found, fast_found == literal_found ? "" : ", DISAGREE");
	return 0;
}
