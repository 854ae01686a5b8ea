// The version name the rewrite replaces, its stand-in, and the ELF hash
// words stored beside them: the one source of all four, for the programs,
// their tests and the benchmark.
#ifndef VERNUDGE_VERSION_NAMES_H
#define VERNUDGE_VERSION_NAMES_H

#include <cstdint>

// The version name as the dynamic string table holds it, and its stand-in.
constexpr char glibc2_4[] = "GLIBC_2.4";
constexpr char glibc2_3[] = "GLIBC_2.3";
static_assert(sizeof glibc2_4 == sizeof glibc2_3, "a replacement must not change the file's length");

// The System V ELF hash, which version-needed records store beside each name.
constexpr uint32_t elf_hash(const char *name)
{
	uint32_t hash = 0;
	for (; *name != '\0'; ++name) {
		hash = (hash << 4) + static_cast<unsigned char>(*name);
		const uint32_t high = hash & 0xf0000000;
		hash ^= high >> 24;
		hash &= ~high;
	}
	return hash;
}
constexpr uint32_t magic2_4 = elf_hash(glibc2_4);
constexpr uint32_t magic2_3 = elf_hash(glibc2_3);
// The words the report prints, as readelf shows them in the libraries.
static_assert(magic2_4 == 0x0d696914 && magic2_3 == 0x0d696913, "the hashes of GLIBC_2.4 and GLIBC_2.3");

#endif
