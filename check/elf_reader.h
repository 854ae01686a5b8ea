// The few ELF structures the check reads, from a file read piece by piece as
// it needs them: every offset and count is checked against the file before
// it is followed, and work and memory stay within a small multiple of the
// file's size, whatever the file says.
#ifndef VERNUDGE_ELF_READER_H
#define VERNUDGE_ELF_READER_H

#include <cstddef>
#include <functional>
#include <optional>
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
	// A weak reference: the loader leaves it null where nothing defines it.
	bool weak = false;
};

struct LibraryFacts {
	std::string soname;
	std::vector<std::string> needed;
	unsigned os_abi = 0, abi_version = 0;
	bool classic_hash = false, gnu_hash = false, relr = false;
	// It has thread-local data of its own (PT_TLS).
	bool thread_local_data = false;
	// A program (ET_EXEC, or one that names its loader), not a library.
	bool program = false;
	// One of glibc's character set modules: it defines gconv and gconv_init.
	bool gconv_module = false;
	std::vector<VersionNeed> needs;
	// The versions it defines for others, its own name's aside
	// (GLIBCXX_3.4, ... of libstdc++.so.6).
	std::set<std::string> definitions;
	std::vector<BoundSymbol> bound;
	std::set<unsigned> relocation_types;
};

// Why a file cannot be read as an i386 library.
struct ReadError {
	enum class Kind {
		// No library at all: not ELF, an object file, a core dump, a
		// separate debug file.
		no_library,
		// A library, or what claims to be one, that cannot be read whole.
		unreadable,
		// ELF for another machine: 64-bit, big-endian, another processor.
		foreign,
	};
	Kind kind;
	// In a few words: "not an ELF file", "a 64-bit ELF file, not i386", ...
	std::string why;
};

// Copies LENGTH bytes of the file at OFFSET to TO; returns how many it
// could, fewer where the file ends early or cannot be read.
using FileReader = std::function<size_t(size_t offset, void *to, size_t length)>;

// Reads an i386 ELF file of SIZE bytes into FACTS, or says why it cannot.
std::optional<ReadError> read_library(const FileReader &read, size_t size, LibraryFacts &facts);

// The same of SIZE bytes at DATA.
std::optional<ReadError> read_library(const unsigned char *data, size_t size, LibraryFacts &facts);

#endif
