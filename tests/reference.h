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

// The library table, in the order the tool walks it. Inline, so that it is
// ready before the test tables that use it.
inline const std::vector<std::string> library_names = {
	"libnssutil3.so", "libxul.so",  "libfreebl3.so",    "libsoftokn3.so",
	"libnssdbm3.so",  "libnss3.so", "libmozsqlite3.so", "libnspr4.so",
};

// The two patterns as they stand in a file: the name with its NUL, and the
// hash word little-endian.
inline const std::string id(std::string("GLIBC_2.4") + '\0');
inline const std::string magic("\x14\x69\x69\x0d", 4);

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
	auto *p = reinterpret_cast<unsigned char *>(&r.image[0]);
	const size_t size = r.image.size();
	for (size_t at = 0; words && at + 4 <= size; at += 4)
		if (p[at] == 0x14 && p[at + 1] == 0x69 && p[at + 2] == 0x69 && p[at + 3] == 0x0d) {
			p[at] = 0x13;
			r.magic_offsets.push_back(static_cast<uint32_t>(at));
		}
	for (size_t at = 0; names && at + 10 <= size; ++at)
		if (strncmp(reinterpret_cast<char *>(p + at), "GLIBC_2.4", 10) == 0) {
			memcpy(p + at, "GLIBC_2.3", 10);
			r.id_offsets.push_back(static_cast<uint32_t>(at));
		}
	return r;
}

// The report the tool prints for one library.
inline std::string report_for(const std::string &name, size_t size, const std::vector<uint32_t> &magic,
			      const std::vector<uint32_t> &ids)
{
	char line[64];
	std::string out = "vernudge 0.1\nreading " + name + "\n" + name + " size: " + std::to_string(size) +
			  "\nreplacing magic code 0x0d696914 with 0x0d696913\n";
	for (uint32_t at : magic) {
		snprintf(line, sizeof line, "replaced at 0x%08x\n", at);
		out += line;
	}
	out += "replacing id string \"GLIBC_2.4\" with \"GLIBC_2.3\"\n";
	for (uint32_t at : ids) {
		snprintf(line, sizeof line, "replaced at 0x%08x\n", at);
		out += line;
	}
	return out + "writing patched." + name + "\n";
}

#endif
