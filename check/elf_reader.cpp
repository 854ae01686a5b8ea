#include "elf_reader.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <map>

#ifndef DT_RELR
#define DT_RELR 36
#endif

namespace {

// Thrown where the file says something it cannot hold; read_library turns it
// into its answer.
struct Corrupt {
	const char *what;
};

class Image {
public:
	Image(const unsigned char *data, size_t size) : data_(data), size_(size) {}

	// Throws WHAT unless COUNT objects of type T at OFFSET lie in the file.
	template <typename T> void check(size_t offset, size_t count, const char *what) const
	{
		if (offset > size_ || count > (size_ - offset) / sizeof(T))
			throw Corrupt{what};
	}

	// Entry N of an array of T at OFFSET, copied: the file need not align it.
	template <typename T> T get(size_t offset, size_t n, const char *what) const
	{
		check<T>(offset, n, what);
		check<T>(offset + n * sizeof(T), 1, what);
		T value;
		memcpy(&value, data_ + offset + n * sizeof(T), sizeof value);
		return value;
	}

	// The NUL-terminated string at OFFSET, which must end inside the file.
	std::string text(size_t offset, const char *what) const
	{
		if (offset >= size_)
			throw Corrupt{what};
		const void *end = memchr(data_ + offset, 0, size_ - offset);
		if (end == nullptr)
			throw Corrupt{what};
		return std::string(reinterpret_cast<const char *>(data_ + offset));
	}

	size_t size() const { return size_; }

private:
	const unsigned char *data_;
	size_t size_;
};

// Where the loader would map the file: virtual addresses to file offsets.
class Segments {
public:
	void add(const Elf32_Phdr &load) { loads_.push_back(load); }

	size_t offset(Elf32_Addr address, const char *what) const
	{
		for (const Elf32_Phdr &load : loads_)
			if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz)
				return size_t(address - load.p_vaddr) + load.p_offset;
		throw Corrupt{what};
	}

private:
	std::vector<Elf32_Phdr> loads_;
};

// The dynamic string table.
class Strings {
public:
	Strings(const Image &image, size_t offset, size_t size) : image_(image), offset_(offset), size_(size)
	{
	}

	std::string at(Elf32_Word index) const
	{
		if (index >= size_)
			throw Corrupt{"a name outside the string table"};
		return image_.text(offset_ + index, "a name outside the file");
	}

private:
	const Image &image_;
	size_t offset_, size_;
};

// The number of dynamic symbols from the GNU hash table: one past the highest
// index any chain reaches.
Elf32_Word symbols_from_gnu_hash(const Image &image, size_t offset)
{
	const char *outside = "a GNU hash table outside the file";
	const Elf32_Word buckets = image.get<Elf32_Word>(offset, 0, outside);
	const Elf32_Word first = image.get<Elf32_Word>(offset, 1, outside);
	const Elf32_Word bloom_words = image.get<Elf32_Word>(offset, 2, outside);
	image.check<Elf32_Word>(offset + 16, bloom_words, outside);
	const size_t bucket_offset = offset + 16 + size_t(bloom_words) * 4;
	image.check<Elf32_Word>(bucket_offset, buckets, outside);
	Elf32_Word last = 0;
	for (Elf32_Word n = 0; n < buckets; ++n)
		last = std::max(last, image.get<Elf32_Word>(bucket_offset, n, outside));
	if (last < first)
		return first;
	const size_t chain_offset = bucket_offset + size_t(buckets) * 4;
	// Each chain ends at an entry whose lowest bit is set.
	for (size_t n = last - first;; ++n)
		if (image.get<Elf32_Word>(chain_offset, n, "a GNU hash chain outside the file") & 1)
			return first + n + 1;
}

void read(const Image &image, LibraryFacts &facts)
{
	const auto header = image.get<Elf32_Ehdr>(0, 0, "a header cut short");
	if (header.e_machine != EM_386)
		throw Corrupt{"an ELF file for another processor"};
	facts.os_abi = header.e_ident[EI_OSABI];
	facts.abi_version = header.e_ident[EI_ABIVERSION];
	if (header.e_phentsize != sizeof(Elf32_Phdr))
		throw Corrupt{"program headers of an unknown size"};
	Segments segments;
	bool has_dynamic = false;
	Elf32_Phdr dynamic_header{};
	for (size_t n = 0; n < header.e_phnum; ++n) {
		const auto program =
			image.get<Elf32_Phdr>(header.e_phoff, n, "program headers outside the file");
		if (program.p_type == PT_LOAD)
			segments.add(program);
		else if (program.p_type == PT_DYNAMIC) {
			dynamic_header = program;
			has_dynamic = true;
		}
	}
	if (!has_dynamic)
		throw Corrupt{"no dynamic section: not a shared library"};

	std::map<Elf32_Sword, Elf32_Word> value;
	std::vector<Elf32_Word> needed;
	Elf32_Word soname = 0;
	bool has_soname = false;
	for (size_t n = 0; n < dynamic_header.p_filesz / sizeof(Elf32_Dyn); ++n) {
		const auto entry = image.get<Elf32_Dyn>(dynamic_header.p_offset, n,
							"a dynamic section outside the file");
		if (entry.d_tag == DT_NULL)
			break;
		if (entry.d_tag == DT_NEEDED)
			needed.push_back(entry.d_un.d_val);
		else if (entry.d_tag == DT_SONAME) {
			soname = entry.d_un.d_val;
			has_soname = true;
		} else
			value[entry.d_tag] = entry.d_un.d_val;
	}
	facts.classic_hash = value.count(DT_HASH) != 0;
	facts.gnu_hash = value.count(DT_GNU_HASH) != 0;
	facts.relr = value.count(DT_RELR) != 0;
	if (value.count(DT_STRTAB) == 0 || value.count(DT_STRSZ) == 0)
		throw Corrupt{"no dynamic string table"};
	const Strings strings(image, segments.offset(value[DT_STRTAB], "a string table outside the file"),
			      value[DT_STRSZ]);
	for (Elf32_Word name : needed)
		facts.needed.push_back(strings.at(name));
	if (has_soname)
		facts.soname = strings.at(soname);

	// Version needs, by the index a symbol's version entry names.
	std::map<Elf32_Half, VersionNeed> by_index;
	if (value.count(DT_VERNEED) != 0) {
		const char *outside = "version needs outside the file";
		size_t offset = segments.offset(value[DT_VERNEED], outside);
		// Each entry lies past the one before: no more than the file holds.
		const size_t most = image.size() / sizeof(Elf32_Vernaux);
		for (Elf32_Word n = 0; n < value[DT_VERNEEDNUM] && n < most; ++n) {
			const auto need = image.get<Elf32_Verneed>(offset, 0, outside);
			const std::string file = strings.at(need.vn_file);
			size_t aux_offset = offset + need.vn_aux;
			for (Elf32_Half a = 0; a < need.vn_cnt && a < most; ++a) {
				const auto aux = image.get<Elf32_Vernaux>(aux_offset, 0, outside);
				const VersionNeed found{file, strings.at(aux.vna_name)};
				facts.needs.push_back(found);
				by_index[aux.vna_other & 0x7fff] = found;
				if (aux.vna_next == 0)
					break;
				aux_offset += aux.vna_next;
			}
			if (need.vn_next == 0)
				break;
			offset += need.vn_next;
		}
	}

	// The symbols it takes from elsewhere, and at which version.
	if (value.count(DT_SYMTAB) != 0) {
		Elf32_Word count = 0;
		if (facts.classic_hash)
			count = image.get<Elf32_Word>(
				segments.offset(value[DT_HASH], "a hash table outside the file"), 1,
				"a hash table outside the file");
		else if (facts.gnu_hash)
			count = symbols_from_gnu_hash(
				image,
				segments.offset(value[DT_GNU_HASH], "a GNU hash table outside the file"));
		const char *outside = "a symbol table outside the file";
		const size_t symbols = segments.offset(value[DT_SYMTAB], outside);
		image.check<Elf32_Sym>(symbols, count, outside);
		if (value.count(DT_VERSYM) != 0) {
			const char *versions_outside = "symbol versions outside the file";
			const size_t versions = segments.offset(value[DT_VERSYM], versions_outside);
			image.check<Elf32_Half>(versions, count, versions_outside);
			for (Elf32_Word n = 1; n < count; ++n) {
				const auto symbol = image.get<Elf32_Sym>(symbols, n, outside);
				if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0)
					continue;
				const auto need = by_index.find(
					image.get<Elf32_Half>(versions, n, versions_outside) & 0x7fff);
				if (need != by_index.end())
					facts.bound.push_back({strings.at(symbol.st_name),
							       need->second.version, need->second.file});
			}
		}
	}

	// The relocation types the loader must apply.
	const auto relocations = [&](Elf32_Sword where, Elf32_Sword size, size_t entry_size) {
		if (value.count(where) == 0 || value[size] == 0)
			return;
		const char *outside = "relocations outside the file";
		const size_t offset = segments.offset(value[where], outside);
		const size_t count = value[size] / entry_size;
		image.check<unsigned char>(offset, count * entry_size, outside);
		// r_info is each entry's second word, Rel or Rela.
		for (size_t n = 0; n < count; ++n)
			facts.relocation_types.insert(
				ELF32_R_TYPE(image.get<Elf32_Word>(offset + n * entry_size, 1, outside)));
	};
	relocations(DT_REL, DT_RELSZ, sizeof(Elf32_Rel));
	relocations(DT_RELA, DT_RELASZ, sizeof(Elf32_Rela));
	relocations(DT_JMPREL, DT_PLTRELSZ,
		    value[DT_PLTREL] == DT_RELA ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
}

} // namespace

std::string read_library(const unsigned char *data, size_t size, LibraryFacts &facts)
{
	if (size < EI_NIDENT || memcmp(data, ELFMAG, SELFMAG) != 0)
		return "not an ELF file";
	if (data[EI_CLASS] == ELFCLASS64)
		return "a 64-bit ELF file, not i386";
	if (data[EI_CLASS] != ELFCLASS32)
		return "an ELF file of an unknown class";
	if (data[EI_DATA] != ELFDATA2LSB)
		return "a big-endian ELF file, not i386";
	try {
		read(Image(data, size), facts);
	} catch (const Corrupt &corrupt) {
		return corrupt.what;
	}
	return "";
}
