#include "elf_reader.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <map>
#include <set>
#include <vector>

#ifndef DT_RELR
#define DT_RELR 36
#endif

namespace {

// Thrown where the file says something it cannot hold; read_library turns it
// into its answer.
struct Corrupt {
	const char *what;
	ReadError::Kind kind = ReadError::Kind::unreadable;
};

// A file that is ELF's but no library at all.
Corrupt no_library(const char *what)
{
	return {what, ReadError::Kind::no_library};
}

// The file ended, or a read failed, under the reader's feet.
const char *const cut_short_while_read = "cut short while read (it changed, or cannot be read)";

// The file, read piece by piece through a few windows of it, so that memory
// stays small whatever its size. The names read out of it, all together,
// may come to no more than a small multiple of its size: names that point
// into each other without end (a crafted file) cannot take more.
class Image {
public:
	Image(const FileReader &read, size_t size) : read_(read), size_(size), name_budget_(2 * size + 65536)
	{
	}

	// Whether COUNT objects of type T at OFFSET lie in the file.
	template <typename T> bool holds(size_t offset, size_t count) const
	{
		return offset <= size_ && count <= (size_ - offset) / sizeof(T);
	}

	// Throws WHAT unless they do.
	template <typename T> void check(size_t offset, size_t count, const char *what) const
	{
		if (!holds<T>(offset, count))
			throw Corrupt{what};
	}

	// Entry N of an array of T at OFFSET, copied: the file need not align it.
	template <typename T> T get(size_t offset, size_t n, const char *what) const
	{
		check<T>(offset, n, what);
		check<T>(offset + n * sizeof(T), 1, what);
		T value;
		copy(offset + n * sizeof(T), &value, sizeof value);
		return value;
	}

	// The NUL-terminated string at OFFSET, which must end inside the file.
	std::string text(size_t offset, const char *what) const
	{
		std::string text;
		for (;;) {
			if (offset >= size_)
				throw Corrupt{what};
			size_t available;
			const unsigned char *bytes = window(offset, available);
			const void *end = memchr(bytes, 0, available);
			const size_t length =
				end == nullptr ? available
					       : size_t(static_cast<const unsigned char *>(end) - bytes);
			spend(length + 1);
			text.append(reinterpret_cast<const char *>(bytes), length);
			if (end != nullptr)
				return text;
			offset += length;
		}
	}

	size_t size() const { return size_; }

	// Entry OFFSET of a chain that may jump anywhere in the file (version
	// needs): taken from a window that holds it, else read alone, so that
	// a chain that takes turns among many windows cannot make each step
	// reread one.
	template <typename T> T peek(size_t offset, const char *what) const
	{
		check<T>(offset, 1, what);
		T value;
		for (const Window &window : windows_)
			if (window.length >= sizeof value && offset >= window.start &&
			    offset - window.start <= window.length - sizeof value) {
				memcpy(&value, window.bytes.data() + (offset - window.start), sizeof value);
				return value;
			}
		read_whole(offset, &value, sizeof value);
		return value;
	}

	// LENGTH bytes at OFFSET, which must lie in the file, read past the windows.
	void read_whole(size_t offset, void *to, size_t length) const
	{
		if (read_(offset, to, length) != length)
			throw Corrupt{cut_short_while_read};
	}

	// Counts BYTES of names read or copied against one budget of twice the
	// file, so that a name copied into every record that refers to it
	// (a version need's file, say) cannot take memory past that.
	void spend(size_t bytes) const
	{
		if (bytes > name_budget_)
			throw Corrupt{"names that run on past what any library holds"};
		name_budget_ -= bytes;
	}

private:
	static constexpr size_t window_size = 64 * 1024;
	struct Window {
		size_t start = 0, length = 0;
		unsigned long last_used = 0;
		std::vector<unsigned char> bytes;
	};

	// The bytes from OFFSET (inside the file) to the end of its window.
	const unsigned char *window(size_t offset, size_t &available) const
	{
		Window *chosen = &windows_[0];
		for (Window &window : windows_) {
			if (window.length != 0 && offset >= window.start &&
			    offset - window.start < window.length) {
				chosen = &window;
				break;
			}
			if (window.last_used < chosen->last_used)
				chosen = &window;
		}
		if (chosen->length == 0 || offset < chosen->start ||
		    offset - chosen->start >= chosen->length) {
			chosen->start = offset - offset % window_size;
			chosen->length = std::min(window_size, size_ - chosen->start);
			chosen->bytes.resize(chosen->length);
			if (read_(chosen->start, chosen->bytes.data(), chosen->length) != chosen->length) {
				chosen->length = 0;
				throw Corrupt{cut_short_while_read};
			}
		}
		chosen->last_used = ++clock_;
		available = chosen->length - (offset - chosen->start);
		return chosen->bytes.data() + (offset - chosen->start);
	}

	void copy(size_t offset, void *to, size_t length) const
	{
		auto *out = static_cast<unsigned char *>(to);
		while (length > 0) {
			size_t available;
			const unsigned char *bytes = window(offset, available);
			const size_t part = std::min(available, length);
			memcpy(out, bytes, part);
			out += part;
			offset += part;
			length -= part;
		}
	}

	const FileReader &read_;
	size_t size_;
	mutable size_t name_budget_;
	// The dynamic section, string table, symbols and their versions, in turn.
	mutable Window windows_[4];
	mutable unsigned long clock_ = 0;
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
	// The table is read whole (libxul.so's is 68 KB), so that names spread
	// over the file are each found without rereading a window of it.
	Strings(const Image &image, size_t offset, size_t size) : image_(image), offset_(offset), size_(size)
	{
		table_.resize(offset < image.size() ? std::min(size, image.size() - offset) : 0);
		image.read_whole(offset, table_.data(), table_.size());
	}

	// Whether the name at INDEX is NAME, without copying it out.
	bool is(Elf32_Word index, const char *name) const
	{
		const size_t length = strlen(name);
		return index < table_.size() && table_.size() - index > length &&
		       memcmp(table_.data() + index, name, length + 1) == 0;
	}

	std::string at(Elf32_Word index) const
	{
		if (index >= size_)
			throw Corrupt{"a name outside the string table"};
		const char *name = table_.data() + index;
		const void *end = index < table_.size() ? memchr(name, 0, table_.size() - index) : nullptr;
		// One that runs past the table's end goes on in the file, as the loader reads it.
		if (end == nullptr)
			return image_.text(offset_ + index, "a name outside the file");
		const size_t length = size_t(static_cast<const char *>(end) - name);
		image_.spend(length + 1);
		return std::string(name, length);
	}

private:
	const Image &image_;
	size_t offset_, size_;
	std::vector<char> table_;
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

// The ELF header and program headers: where the loader maps the file, and
// where the dynamic section lies.
struct Layout {
	Segments segments;
	Elf32_Phdr dynamic{};
};

// Whether the file is a separate debug file (objcopy --only-keep-debug):
// its section headers say that the dynamic section at ADDRESS holds no bytes
// in it, where a library cut short still says it does.
bool is_separate_debug_file(const Image &image, const Elf32_Ehdr &header, Elf32_Addr address)
{
	if (header.e_shoff == 0 || header.e_shentsize != sizeof(Elf32_Shdr) ||
	    !image.holds<Elf32_Shdr>(header.e_shoff, header.e_shnum))
		return false;
	for (size_t n = 0; n < header.e_shnum; ++n) {
		const auto section =
			image.get<Elf32_Shdr>(header.e_shoff, n, "section headers outside the file");
		if (section.sh_type == SHT_NOBITS && (section.sh_flags & SHF_ALLOC) != 0 &&
		    section.sh_addr == address && section.sh_size != 0)
			return true;
	}
	return false;
}

Layout handle_headers(const Image &image, LibraryFacts &facts)
{
	const auto header = image.get<Elf32_Ehdr>(0, 0, "a header cut short");
	if (header.e_type == ET_REL)
		throw no_library("an object file, not a library");
	if (header.e_type == ET_CORE)
		throw no_library("a core dump, not a library");
	if (header.e_type != ET_DYN && header.e_type != ET_EXEC)
		throw no_library("an ELF file of an unknown type, not a library");
	if (header.e_machine != EM_386)
		throw Corrupt{"an ELF file for another processor", ReadError::Kind::foreign};
	facts.program = header.e_type == ET_EXEC;
	facts.os_abi = header.e_ident[EI_OSABI];
	facts.abi_version = header.e_ident[EI_ABIVERSION];
	if (header.e_phentsize != sizeof(Elf32_Phdr))
		throw Corrupt{"program headers of an unknown size"};
	Layout layout;
	bool has_dynamic = false;
	bool cut_short = false;
	for (size_t n = 0; n < header.e_phnum; ++n) {
		// Past a segment cut short, the rest need not be there to tell.
		if (cut_short && !image.holds<Elf32_Phdr>(header.e_phoff, n + 1))
			break;
		const auto program =
			image.get<Elf32_Phdr>(header.e_phoff, n, "program headers outside the file");
		// The loader maps these whole: a file that ends inside one dies of
		// SIGBUS when the library touches the missing part.
		if ((program.p_type == PT_LOAD || program.p_type == PT_DYNAMIC) &&
		    (program.p_offset > image.size() || program.p_filesz > image.size() - program.p_offset))
			cut_short = true;
		if (program.p_type == PT_INTERP)
			facts.program = true;
		if (program.p_type == PT_LOAD)
			layout.segments.add(program);
		else if (program.p_type == PT_DYNAMIC) {
			layout.dynamic = program;
			has_dynamic = true;
		} else if (program.p_type == PT_TLS)
			facts.thread_local_data = true;
	}
	if (cut_short) {
		if (has_dynamic && is_separate_debug_file(image, header, layout.dynamic.p_vaddr))
			throw no_library("a separate debug file, not a library");
		throw Corrupt{"cut short: a segment reaches past the end of the file"};
	}
	if (!has_dynamic && header.e_type == ET_EXEC)
		throw no_library("a static program, which no loader loads");
	if (!has_dynamic)
		throw Corrupt{"no dynamic section: not a shared library"};
	return layout;
}

// The dynamic section's entries, to its DT_NULL; of a tag given twice, the
// last.
class DynamicSection {
public:
	DynamicSection(const Image &image, const Elf32_Phdr &header)
	{
		for (size_t n = 0; n < header.p_filesz / sizeof(Elf32_Dyn); ++n) {
			const auto entry = image.get<Elf32_Dyn>(header.p_offset, n,
								"a dynamic section outside the file");
			if (entry.d_tag == DT_NULL)
				break;
			if (entry.d_tag == DT_NEEDED)
				needed.push_back(entry.d_un.d_val);
			else
				values_[entry.d_tag] = entry.d_un.d_val;
		}
	}

	bool has(Elf32_Sword tag) const { return values_.count(tag) != 0; }

	// The value of TAG, 0 where the section has none.
	Elf32_Word operator[](Elf32_Sword tag) const
	{
		const auto found = values_.find(tag);
		return found == values_.end() ? 0 : found->second;
	}

	// Every DT_NEEDED, in order: string table offsets.
	std::vector<Elf32_Word> needed;

private:
	std::map<Elf32_Sword, Elf32_Word> values_;
};

// The version needs, each chain to its end; returned by the index a
// symbol's version entry names.
std::map<Elf32_Half, VersionNeed> handle_version_needs(const Image &image, const Segments &segments,
						       const DynamicSection &dynamic, const Strings &strings,
						       LibraryFacts &facts)
{
	std::map<Elf32_Half, VersionNeed> by_index;
	if (!dynamic.has(DT_VERNEED))
		return by_index;
	const char *outside = "version needs outside the file";
	size_t offset = segments.offset(dynamic[DT_VERNEED], outside);
	// An entry met again is a chain that comes round: the loader would
	// walk it for ever. No file holds more entries, of both kinds
	// together, than fit in it, which bounds what is kept of them.
	size_t entries_left = image.size() / sizeof(Elf32_Vernaux);
	std::set<size_t> seen;
	const auto next_entry = [&](size_t at) {
		if (entries_left-- == 0 || !seen.insert(at).second)
			throw Corrupt{"version needs that go round in a loop"};
	};
	// As glibc's loader walks them (elf/dl-version.c): each chain to its
	// zero link, whatever DT_VERNEEDNUM and vn_cnt say, so that no count
	// can hide a need the loader will judge.
	for (;;) {
		next_entry(offset);
		const auto need = image.peek<Elf32_Verneed>(offset, outside);
		const std::string file = strings.at(need.vn_file);
		size_t aux_offset = offset + need.vn_aux;
		for (;;) {
			next_entry(aux_offset);
			const auto aux = image.peek<Elf32_Vernaux>(aux_offset, outside);
			const VersionNeed found{file, strings.at(aux.vna_name)};
			// Kept twice, and the file's name once more for each version.
			image.spend(2 * (found.file.size() + found.version.size()) + file.size());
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
	return by_index;
}

// The versions it defines, each chain to its zero link as the loader walks
// them (elf/dl-version.c), with the same bounds as the needs.
void handle_version_definitions(const Image &image, const Segments &segments, const DynamicSection &dynamic,
				const Strings &strings, LibraryFacts &facts)
{
	if (!dynamic.has(DT_VERDEF))
		return;
	const char *outside = "version definitions outside the file";
	size_t offset = segments.offset(dynamic[DT_VERDEF], outside);
	size_t entries_left = image.size() / sizeof(Elf32_Verdaux);
	std::set<size_t> seen;
	for (;;) {
		if (entries_left-- == 0 || !seen.insert(offset).second)
			throw Corrupt{"version definitions that go round in a loop"};
		const auto definition = image.peek<Elf32_Verdef>(offset, outside);
		// Its first name is the version; the base one is the file's own name.
		if ((definition.vd_flags & VER_FLG_BASE) == 0 && definition.vd_cnt != 0) {
			const auto name = image.peek<Elf32_Verdaux>(offset + definition.vd_aux, outside);
			const std::string version = strings.at(name.vda_name);
			image.spend(version.size());
			facts.definitions.insert(version);
		}
		if (definition.vd_next == 0)
			break;
		offset += definition.vd_next;
	}
}

// The symbols it takes from elsewhere, and at which version. The hash table
// gives their number, as it does the loader.
void handle_bound_symbols(const Image &image, const Segments &segments, const DynamicSection &dynamic,
			  const Strings &strings, const std::map<Elf32_Half, VersionNeed> &needs,
			  LibraryFacts &facts)
{
	if (!dynamic.has(DT_SYMTAB))
		return;
	Elf32_Word count = 0;
	if (facts.classic_hash)
		count = image.get<Elf32_Word>(
			segments.offset(dynamic[DT_HASH], "a hash table outside the file"), 1,
			"a hash table outside the file");
	else if (facts.gnu_hash)
		count = symbols_from_gnu_hash(
			image, segments.offset(dynamic[DT_GNU_HASH], "a GNU hash table outside the file"));
	const char *outside = "a symbol table outside the file";
	const size_t symbols = segments.offset(dynamic[DT_SYMTAB], outside);
	image.check<Elf32_Sym>(symbols, count, outside);
	bool gconv = false, gconv_init = false;
	if (!dynamic.has(DT_VERSYM))
		return;
	const char *versions_outside = "symbol versions outside the file";
	const size_t versions = segments.offset(dynamic[DT_VERSYM], versions_outside);
	image.check<Elf32_Half>(versions, count, versions_outside);
	for (Elf32_Word n = 1; n < count; ++n) {
		const auto symbol = image.get<Elf32_Sym>(symbols, n, outside);
		if (symbol.st_shndx != SHN_UNDEF) {
			if (strings.is(symbol.st_name, "gconv_init"))
				gconv_init = true;
			else if (strings.is(symbol.st_name, "gconv"))
				gconv = true;
			continue;
		}
		if (symbol.st_name == 0)
			continue;
		const auto need = needs.find(image.get<Elf32_Half>(versions, n, versions_outside) & 0x7fff);
		if (need != needs.end()) {
			image.spend(need->second.version.size() + need->second.file.size());
			facts.bound.push_back({strings.at(symbol.st_name), need->second.version,
					       need->second.file, ELF32_ST_BIND(symbol.st_info) == STB_WEAK});
		}
	}
	facts.gconv_module = gconv && gconv_init;
}

// The relocation types of the table at WHERE, of SIZE bytes.
void handle_relocations(const Image &image, const Segments &segments, const DynamicSection &dynamic,
			Elf32_Sword where, Elf32_Sword size, size_t entry_size, LibraryFacts &facts)
{
	if (!dynamic.has(where) || dynamic[size] == 0)
		return;
	const char *outside = "relocations outside the file";
	const size_t offset = segments.offset(dynamic[where], outside);
	const size_t count = dynamic[size] / entry_size;
	image.check<unsigned char>(offset, count * entry_size, outside);
	// r_info is each entry's second word, Rel or Rela.
	for (size_t n = 0; n < count; ++n)
		facts.relocation_types.insert(
			ELF32_R_TYPE(image.get<Elf32_Word>(offset + n * entry_size, 1, outside)));
}

void read(const Image &image, LibraryFacts &facts)
{
	const Layout layout = handle_headers(image, facts);
	const DynamicSection dynamic(image, layout.dynamic);
	facts.classic_hash = dynamic.has(DT_HASH);
	facts.gnu_hash = dynamic.has(DT_GNU_HASH);
	facts.relr = dynamic.has(DT_RELR);
	if (!dynamic.has(DT_STRTAB) || !dynamic.has(DT_STRSZ))
		throw Corrupt{"no dynamic string table"};
	const Strings strings(image,
			      layout.segments.offset(dynamic[DT_STRTAB], "a string table outside the file"),
			      dynamic[DT_STRSZ]);
	for (const Elf32_Word name : dynamic.needed)
		facts.needed.push_back(strings.at(name));
	if (dynamic.has(DT_SONAME))
		facts.soname = strings.at(dynamic[DT_SONAME]);
	const auto needs = handle_version_needs(image, layout.segments, dynamic, strings, facts);
	handle_version_definitions(image, layout.segments, dynamic, strings, facts);
	handle_bound_symbols(image, layout.segments, dynamic, strings, needs, facts);
	handle_relocations(image, layout.segments, dynamic, DT_REL, DT_RELSZ, sizeof(Elf32_Rel), facts);
	handle_relocations(image, layout.segments, dynamic, DT_RELA, DT_RELASZ, sizeof(Elf32_Rela), facts);
	handle_relocations(image, layout.segments, dynamic, DT_JMPREL, DT_PLTRELSZ,
			   dynamic[DT_PLTREL] == DT_RELA ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel), facts);
}

} // namespace

std::optional<ReadError> read_library(const FileReader &read_file, size_t size, LibraryFacts &facts)
{
	using Kind = ReadError::Kind;
	unsigned char ident[EI_NIDENT] = {};
	const size_t got = read_file(0, ident, std::min(size, size_t(EI_NIDENT)));
	if (got < SELFMAG || memcmp(ident, ELFMAG, SELFMAG) != 0)
		return ReadError{Kind::no_library, "not an ELF file"};
	// ELF's mark and no more is a library cut short, not some other file.
	if (got < EI_NIDENT)
		return ReadError{Kind::unreadable, "cut short: no whole ELF identification"};
	if (ident[EI_CLASS] == ELFCLASS64)
		return ReadError{Kind::foreign, "a 64-bit ELF file, not i386"};
	if (ident[EI_CLASS] != ELFCLASS32)
		return ReadError{Kind::unreadable, "an ELF file of an unknown class"};
	if (ident[EI_DATA] != ELFDATA2LSB)
		return ReadError{Kind::foreign, "a big-endian ELF file, not i386"};
	try {
		read(Image(read_file, size), facts);
	} catch (const Corrupt &corrupt) {
		return ReadError{corrupt.kind, corrupt.what};
	}
	return std::nullopt;
}

std::optional<ReadError> read_library(const unsigned char *data, size_t size, LibraryFacts &facts)
{
	const FileReader from_memory = [data, size](size_t offset, void *to, size_t length) {
		if (offset >= size)
			return size_t(0);
		const size_t part = std::min(length, size - offset);
		memcpy(to, data + offset, part);
		return part;
	};
	return read_library(from_memory, size, facts);
}
