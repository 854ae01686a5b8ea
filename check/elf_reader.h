// The few ELF structures the check reads, from a whole file in memory: every
// offset and count is checked against the file before it is followed.
#ifndef VERNUDGE_ELF_READER_H
#define VERNUDGE_ELF_READER_H

#include <cstddef>
#include <set>
#include <string>
#include <vector>

// A version a library asks of another: "GLIBC_2.4" of "libc.so.6".
struct VersionNeed {
	std::string file, version;
};

// A symbol the library takes from elsewhere, at a version.
struct BoundSymbol {
	std::string name, version, file;
};

struct LibraryFacts {
	std::string soname;
	std::vector<std::string> needed;
	unsigned os_abi = 0, abi_version = 0;
	bool classic_hash = false, gnu_hash = false, relr = false;
	std::vector<VersionNeed> needs;
	std::vector<BoundSymbol> bound;
	std::set<unsigned> relocation_types;
};

// Reads an i386 ELF file of SIZE bytes at DATA into FACTS. Returns why it
// cannot, in a few words ("not an ELF file", "a 64-bit ELF file", ...), or
// an empty string.
std::string read_library(const unsigned char *data, size_t size, LibraryFacts &facts);

#endif
