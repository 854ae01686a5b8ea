// Holds the two passes that ship against the byte-by-byte reference on many
// images built to catch their edges: every size up to 80, patterns at every
// alignment, across the 64-byte steps of the vector loop and the edges of
// the name pass's blocks, at both ends, overlapping, and near misses of
// every kind.
#include "reference.h"
#include "scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

const std::string magic_big_endian("\x0d\x69\x69\x14", 4);

void collect(uint32_t offset, void *offsets)
{
	static_cast<std::vector<uint32_t> *>(offsets)->push_back(offset);
}

// The image sits in a buffer of exactly its size, so that a sanitizer sees
// any read past its end.
Rewrite fast_rewrite(const std::string &input)
{
	std::vector<unsigned char> buffer(input.begin(), input.end());
	const auto size = static_cast<uint32_t>(buffer.size());
	Rewrite r;
	NameBlocks names;
	rewrite_words(buffer.data(), size, magic2_4, magic2_3, glibc2_4, sizeof glibc2_4, &names, collect,
		      &r.magic_offsets);
	rewrite_names(buffer.data(), size, glibc2_4, glibc2_3, sizeof glibc2_4, &names, collect,
		      &r.id_offsets);
	r.image.assign(buffer.begin(), buffer.end());
	return r;
}

int passed = 0;
int failed = 0;

std::string offsets(const std::vector<uint32_t> &list)
{
	std::string s;
	for (uint32_t at : list)
		s += " " + std::to_string(at);
	return s.empty() ? " none" : s;
}

void check(const char *what, const std::string &input)
{
	const Rewrite want = reference_rewrite(input);
	const Rewrite got = fast_rewrite(input);
	if (got.magic_offsets == want.magic_offsets && got.id_offsets == want.id_offsets &&
	    got.image == want.image) {
		++passed;
		return;
	}
	if (++failed <= 20)
		fprintf(stderr, "FAIL %s, size %zu: words%s (want%s), ids%s (want%s)%s\n", what, input.size(),
			offsets(got.magic_offsets).c_str(), offsets(want.magic_offsets).c_str(),
			offsets(got.id_offsets).c_str(), offsets(want.id_offsets).c_str(),
			got.image == want.image ? "" : ", images differ");
}

void put(std::string &image, size_t at, const std::string &bytes)
{
	for (size_t k = 0; k < bytes.size() && at + k < image.size(); ++k)
		image[at + k] = bytes[k];
}

// Bytes of both patterns are common, so near misses happen by themselves.
std::string random_image(std::mt19937 &rng, size_t size)
{
	static const char alphabet[] = "GLIBC_2.4310\x14\x69\x0d\x13 x";
	std::string image(size, '\0');
	for (char &c : image)
		c = rng() % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % (sizeof alphabet - 1)];
	return image;
}

// Whole patterns, near misses and fragments, dropped anywhere, even where
// they overlap each other or run past the end.
void plant_some(std::mt19937 &rng, std::string &image, int count)
{
	if (image.empty())
		return;
	for (int n = 0; n < count; ++n) {
		const size_t at = rng() % image.size();
		std::string piece;
		switch (rng() % 8) {
		case 0: piece = id; break;
		case 1: piece = magic; break;
		case 2: put(image, at & ~size_t(3), magic); continue;
		case 3: piece = "GLIBC_2.41"; break;
		case 4: piece = magic_big_endian; break;
		case 5:
			piece = id;
			piece[rng() % piece.size()] ^= 1 << (rng() % 8);
			break;
		case 6: piece = id.substr(0, 1 + rng() % 9); break;
		default: piece = "libGLIBC_2.4" + std::string(1, '\0'); break;
		}
		put(image, at, piece);
	}
}

void run_all()
{
	std::mt19937 rng(20261215);

	for (size_t size = 0; size <= 80; ++size)
		for (int n = 0; n < 300; ++n) {
			std::string image = random_image(rng, size);
			plant_some(rng, image, 1 + n % 6);
			check("small random", image);
		}

	// One pattern at each place, on a quiet and on a busy background, in
	// images whose ends fall at every phase of the 64-byte steps.
	for (size_t size : {10, 11, 63, 64, 65, 73, 74, 127, 128, 129, 200, 257}) {
		for (size_t at = 0; at < size; ++at) {
			for (const std::string *pattern : {&id, &magic}) {
				std::string quiet(size, '\0');
				std::string busy = random_image(rng, size);
				put(quiet, at, *pattern);
				put(busy, at, *pattern);
				check("one pattern, quiet", quiet);
				check("one pattern, busy", busy);
			}
			std::string miss(size, '\0');
			put(miss, at, magic_big_endian);
			put(miss, size - 1 - at, "GLIBC_2.41");
			check("near misses", miss);
		}
		check("the end of the file is the NUL",
		      std::string(size - std::min(size, id.size()), 'x') + id);
	}

	// Patterns packed solid: every aligned word, every ten bytes.
	std::string words;
	std::string names;
	for (int n = 0; n < 300; ++n) {
		words += magic;
		names += id;
		check("packed words", words);
		check("packed names", names);
		check("packed names, one byte in", "x" + names);
	}

	// Larger images, where the vector loops do the most work.
	for (int n = 0; n < 60; ++n) {
		std::string image = random_image(rng, 1000 + rng() % 200000);
		plant_some(rng, image, 1 + static_cast<int>(rng() % 400));
		check("large random", image);
	}

	// Names at and across the edges of the blocks the name pass visits, and a
	// word well before the first of them.
	for (uint32_t before = 0; before <= 12; ++before) {
		std::string image = random_image(rng, 2 * name_block_size + 100);
		const uint32_t first = name_block_size - before;
		const uint32_t second = 2 * name_block_size - before;
		put(image, first, id);
		put(image, second, id);
		put(image, (first - 32) & ~3u, magic);
		const std::vector<uint32_t> names = reference_rewrite(image).id_offsets;
		const auto has = [&names](uint32_t at) {
			return std::count(names.begin(), names.end(), at) == 1;
		};
		if (!has(first) || !has(second)) {
			++failed;
			fprintf(stderr,
				"FAIL names at the edges of blocks: the fixture lost a name (%u before)\n",
				before);
		}
		check("names at the edges of blocks", image);
	}
}

// The largest image there can be, 2 GiB less a byte, zero but for its last
// bytes: a name whose NUL is the last byte, a name across the last two
// blocks and words in the last 64 bytes. The reference runs over the tail
// alone, as the zeros hold nothing.
void check_largest_image()
{
	const uint32_t size = 0x7fffffff;
	auto *image = static_cast<unsigned char *>(calloc(size, 1));
	if (image == nullptr) {
		++failed;
		fprintf(stderr, "FAIL largest image: cannot allocate 2 GiB\n");
		return;
	}
	const uint32_t tail_start = (size - (1u << 20)) & ~3u;
	std::string tail(size - tail_start, '\0');
	const uint32_t last_block = size & ~(name_block_size - 1);
	put(tail, last_block - 5 - tail_start, id);
	for (uint32_t at : {size - 64 - 3, size - 32 - 3, size - 16 - 3})
		put(tail, at - tail_start, magic);
	put(tail, size - 10 - tail_start, id);
	memcpy(image + tail_start, tail.data(), tail.size());

	Rewrite want = reference_rewrite(tail);
	for (uint32_t &at : want.magic_offsets)
		at += tail_start;
	for (uint32_t &at : want.id_offsets)
		at += tail_start;
	Rewrite got;
	NameBlocks names;
	rewrite_words(image, size, magic2_4, magic2_3, glibc2_4, sizeof glibc2_4, &names, collect,
		      &got.magic_offsets);
	rewrite_names(image, size, glibc2_4, glibc2_3, sizeof glibc2_4, &names, collect, &got.id_offsets);
	const bool head_untouched =
		std::all_of(image, image + tail_start, [](unsigned char c) { return c == 0; });
	const bool planted = want.magic_offsets.size() == 3 && want.id_offsets.size() == 2;
	const bool tail_right = memcmp(image + tail_start, want.image.data(), tail.size()) == 0;
	free(image);
	if (planted && head_untouched && tail_right && got.magic_offsets == want.magic_offsets &&
	    got.id_offsets == want.id_offsets) {
		++passed;
		return;
	}
	++failed;
	fprintf(stderr, "FAIL largest image: words%s (want%s), ids%s (want%s)%s%s%s\n",
		offsets(got.magic_offsets).c_str(), offsets(want.magic_offsets).c_str(),
		offsets(got.id_offsets).c_str(), offsets(want.id_offsets).c_str(),
		head_untouched ? "" : ", zeros changed", tail_right ? "" : ", tail differs",
		planted ? "" : ", the fixture lost a pattern");
}

} // namespace

int main()
{
	run_all();
	check_largest_image();
	printf("%d passed, %d failed\n", passed, failed);
	return failed == 0 ? 0 : 1;
}
