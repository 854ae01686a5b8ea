// The rewrite done the slow, obvious way, byte by byte: what the tool's
// output and report must match.
#ifndef VERNUDGE_REFERENCE_H
#define VERNUDGE_REFERENCE_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "version_names.h"

// The two patterns as they stand in a file: the name with its NUL, and the
// hash word little-endian.
inline const std::string id(glibc2_4, sizeof glibc2_4);
inline const std::string id_replacement(glibc2_3, sizeof glibc2_3);
inline std::string little_endian(uint32_t word)
{
	std::string bytes;
	for (int shift = 0; shift < 32; shift += 8)
		bytes += static_cast<char>(word >> shift & 0xff);
	return bytes;
}
inline const std::string magic = little_endian(magic2_4);
inline const std::string magic_replacement = little_endian(magic2_3);

// Machine-code-like filler with both patterns planted at known places.
inline std::string busy_image(unsigned seed, size_t size)
{
	std::mt19937 rng(seed);
	std::string image(size, '\0');
	for (char &c : image)
		c = static_cast<char>(rng() % 3 == 0 ? 0 : rng());
	for (size_t at = 100; at + 16 < size; at += 4093 + rng() % 5000) {
		image.replace(at & ~size_t(3), 4, magic);
		image.replace(at + 7, id.size(), id);
	}
	return image;
}

struct Rewrite {
	std::vector<uint32_t> magic_offsets;
	std::vector<uint32_t> id_offsets;
	std::string image;
};

// Both forms, or, for copies that a loader must refuse, only one of them.
inline Rewrite reference_rewrite(const std::string &input, bool words = true, bool names = true)
{
	Rewrite r;
	r.image = input;
	const size_t size = r.image.size();
	for (size_t at = 0; words && at + magic.size() <= size; at += 4)
		if (r.image.compare(at, magic.size(), magic) == 0) {
			r.image.replace(at, magic.size(), magic_replacement);
			r.magic_offsets.push_back(static_cast<uint32_t>(at));
		}
	for (size_t at = 0; names && at + id.size() <= size; ++at)
		if (r.image.compare(at, id.size(), id) == 0) {
			r.image.replace(at, id.size(), id_replacement);
			r.id_offsets.push_back(static_cast<uint32_t>(at));
		}
	return r;
}

#endif
