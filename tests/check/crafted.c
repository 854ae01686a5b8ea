/* Usage: crafted KIND LIBRARY OUTPUT
 * Writes a crafted copy of an i386 LIBRARY. Padded with zeros to 1 MiB, ones
 * that a walk which follows them does work in the square of the file's size on:
 *   verneed-loop  its version needs loop (a second need, in the padding,
 *                 leads back to the first) and so does the first need's
 *                 chain of versions, with counts as high as they go
 *   endless-dynamic  its dynamic section runs to the end of the file, with
 *                 no DT_NULL
 *   copied-names  its first version need names a file of 64 KiB and has
 *                 16,384 versions, each of which would copy that name
 *   scattered-names  padded to 4 MiB, its dynamic section runs on over
 *                 the last half with DT_NEEDED entries whose names take turns
 *                 among six places 64 KiB apart
 *   zero-counts   DT_VERNEEDNUM and every vn_cnt 0, which the loader never
 *                 reads: it follows each chain to its zero link
 *   no-verneednum  the same, with DT_VERNEEDNUM gone
 * The offsets wrap round as 32-bit arithmetic does, as the shipped check
 * computes them. Exit status 2 if LIBRARY is not such a library. */
#include <elf.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { padded_size = 1 << 20, large_size = 4 << 20 };

static unsigned char *image;
static size_t size;
static size_t padded = padded_size; /* the length written out; 0: the library's own */

static void refuse(const char *why)
{
	fprintf(stderr, "crafted: %s\n", why);
	exit(2);
}

/* The file offset of virtual ADDRESS, through the loaded segments. */
static size_t offset_of(const Elf32_Ehdr *header, Elf32_Addr address)
{
	for (int n = 0; n < header->e_phnum; ++n) {
		const Elf32_Phdr *program = (const Elf32_Phdr *)(image + header->e_phoff) + n;
		if (program->p_type == PT_LOAD && address >= program->p_vaddr &&
		    address - program->p_vaddr < program->p_filesz)
			return address - program->p_vaddr + program->p_offset;
	}
	refuse("an address outside the loaded segments");
	return 0;
}

/* The first entry of the dynamic section ENTRIES with TAG, or NULL. */
static Elf32_Dyn *entry_of(Elf32_Dyn *entries, Elf32_Sword tag)
{
	for (Elf32_Dyn *entry = entries; entry->d_tag != DT_NULL; ++entry)
		if (entry->d_tag == tag)
			return entry;
	return NULL;
}

int main(int argc, char **argv)
{
	if (argc != 4)
		refuse("usage: crafted verneed-loop|endless-dynamic LIBRARY OUTPUT");
	FILE *in = fopen(argv[2], "rb");
	image = calloc(large_size, 1);
	if (in == NULL || image == NULL)
		refuse("cannot read the library");
	size = fread(image, 1, padded_size, in);
	fclose(in);
	const Elf32_Ehdr *header = (const Elf32_Ehdr *)image;
	if (size < sizeof *header || memcmp(image, ELFMAG, SELFMAG) != 0 ||
	    header->e_ident[EI_CLASS] != ELFCLASS32)
		refuse("not an i386 ELF file");
	Elf32_Phdr *dynamic = NULL;
	for (int n = 0; n < header->e_phnum; ++n) {
		Elf32_Phdr *program = (Elf32_Phdr *)(image + header->e_phoff) + n;
		if (program->p_type == PT_DYNAMIC)
			dynamic = program;
	}
	if (dynamic == NULL)
		refuse("no dynamic section");
	Elf32_Dyn *entries = (Elf32_Dyn *)(image + dynamic->p_offset);
	if (strcmp(argv[1], "endless-dynamic") == 0) {
		size_t n = 0;
		while (entries[n].d_tag != DT_NULL)
			++n;
		/* DT_NULL and what follows become entries the loader would ignore. */
		for (size_t at = dynamic->p_offset + n * sizeof(Elf32_Dyn); at + 8 <= padded_size; at += 8)
			((Elf32_Dyn *)(image + at))->d_tag = 0x6ffffe00;
		dynamic->p_filesz = padded_size - dynamic->p_offset;
	} else if (strcmp(argv[1], "verneed-loop") == 0) {
		Elf32_Dyn *verneed = entry_of(entries, DT_VERNEED), *count = entry_of(entries, DT_VERNEEDNUM);
		if (verneed == NULL || count == NULL)
			refuse("no version needs");
		const size_t first_offset = offset_of(header, verneed->d_un.d_ptr);
		Elf32_Verneed *first = (Elf32_Verneed *)(image + first_offset);
		Elf32_Vernaux *aux = (Elf32_Vernaux *)((unsigned char *)first + first->vn_aux);
		if (first->vn_cnt < 2)
			refuse("a first version need with fewer than two versions");
		/* A second need in the padding, whose next is the first again. */
		const size_t second_offset = size + 64;
		Elf32_Verneed *second = (Elf32_Verneed *)(image + second_offset);
		*second = *first;
		second->vn_aux = (Elf32_Word)(first_offset + first->vn_aux - second_offset);
		first->vn_next = (Elf32_Word)(second_offset - first_offset);
		second->vn_next = (Elf32_Word)(first_offset - second_offset);
		first->vn_cnt = second->vn_cnt = 0xffff;
		count->d_un.d_val = 0xffffffffu;
		/* And the first two versions lead to each other. */
		Elf32_Vernaux *next = (Elf32_Vernaux *)((unsigned char *)aux + aux->vna_next);
		next->vna_next = (Elf32_Word)(0u - aux->vna_next);
	} else if (strcmp(argv[1], "copied-names") == 0) {
		enum { name_length = 64 * 1024 - 1, versions = 16384 };
		Elf32_Dyn *verneed = entry_of(entries, DT_VERNEED), *strtab = entry_of(entries, DT_STRTAB),
			  *strsz = entry_of(entries, DT_STRSZ);
		if (verneed == NULL || strtab == NULL || strsz == NULL)
			refuse("no version needs or string table");
		const size_t strings = offset_of(header, strtab->d_un.d_ptr);
		const size_t first_offset = offset_of(header, verneed->d_un.d_ptr);
		Elf32_Verneed *first = (Elf32_Verneed *)(image + first_offset);
		const Elf32_Vernaux *old_aux =
			(const Elf32_Vernaux *)((unsigned char *)first + first->vn_aux);
		/* The name in the padding, inside a string table stretched to the end. */
		const size_t name_offset = size + 64;
		memset(image + name_offset, 'n', name_length);
		strsz->d_un.d_val = (Elf32_Word)(padded_size - strings);
		first->vn_file = (Elf32_Word)(name_offset - strings);
		/* The versions after it, each naming the first's first version. */
		const size_t aux_offset = name_offset + name_length + 1 + 64;
		if (aux_offset + versions * sizeof(Elf32_Vernaux) > padded_size)
			refuse("the library leaves no room for the versions");
		for (size_t n = 0; n < versions; ++n) {
			Elf32_Vernaux *aux = (Elf32_Vernaux *)(image + aux_offset) + n;
			*aux = *old_aux;
			aux->vna_other = (Elf32_Half)(n + 2);
			aux->vna_next = n + 1 < versions ? sizeof *aux : 0;
		}
		first->vn_aux = (Elf32_Word)(aux_offset - first_offset);
		first->vn_cnt = 0xffff;
		first->vn_next = 0;
	} else if (strcmp(argv[1], "scattered-names") == 0) {
		Elf32_Dyn *strtab = entry_of(entries, DT_STRTAB), *strsz = entry_of(entries, DT_STRSZ);
		if (strtab == NULL || strsz == NULL || size > large_size / 8)
			refuse("no string table, or too large a library");
		const size_t strings = offset_of(header, strtab->d_un.d_ptr);
		strsz->d_un.d_val = (Elf32_Word)(large_size - strings);
		enum { places = 6 };
		Elf32_Word names[places];
		for (size_t n = 0; n < places; ++n) {
			const size_t at = size + (n + 1) * 64 * 1024;
			memcpy(image + at, "libscattered.so", 16);
			names[n] = (Elf32_Word)(at - strings);
		}
		/* Moved to the second half, which it fills, ending in DT_NULL. */
		const size_t moved = large_size / 2;
		size_t n = 0;
		while (entries[n].d_tag != DT_NULL)
			++n;
		memcpy(image + moved, entries, n * sizeof *entries);
		Elf32_Dyn *out = (Elf32_Dyn *)(image + moved) + n;
		Elf32_Dyn *last = (Elf32_Dyn *)(image + large_size) - 1;
		for (size_t k = 0; out < last; ++out, ++k) {
			out->d_tag = DT_NEEDED;
			out->d_un.d_val = names[k % places];
		}
		last->d_tag = DT_NULL;
		dynamic->p_offset = (Elf32_Off)moved;
		dynamic->p_filesz = (Elf32_Word)(large_size - moved);
		/* A loaded segment over all of it, for the addresses to resolve. */
		for (int k = 0; k < header->e_phnum; ++k) {
			Elf32_Phdr *program = (Elf32_Phdr *)(image + header->e_phoff) + k;
			if (program->p_type == PT_LOAD && program->p_offset == 0) {
				program->p_filesz = program->p_memsz = (Elf32_Word)large_size;
				break;
			}
		}
		padded = large_size;
	} else if (strcmp(argv[1], "zero-counts") == 0 || strcmp(argv[1], "no-verneednum") == 0) {
		Elf32_Dyn *verneed = entry_of(entries, DT_VERNEED), *count = entry_of(entries, DT_VERNEEDNUM);
		if (verneed == NULL || count == NULL)
			refuse("no version needs");
		if (strcmp(argv[1], "zero-counts") == 0)
			count->d_un.d_val = 0;
		else
			count->d_tag = 0x6ffffe00; /* an entry the loader ignores */
		for (Elf32_Verneed *need = (Elf32_Verneed *)(image + offset_of(header, verneed->d_un.d_ptr));;
		     need = (Elf32_Verneed *)((unsigned char *)need + need->vn_next)) {
			need->vn_cnt = 0;
			if (need->vn_next == 0)
				break;
		}
		padded = 0;
	} else {
		refuse("no such kind");
	}
	const size_t length = padded != 0 ? padded : size;
	FILE *out = fopen(argv[3], "wb");
	if (out == NULL || fwrite(image, 1, length, out) != length || fclose(out) != 0)
		refuse("cannot write the output");
	return 0;
}
