/* What today's static libstdc++ and libgcc_eh ask of glibc that glibc 2.3
   lacks, for the test programs built against it, and for the libgcc_s.so.1
   made from libgcc_eh.a that stands in for the one an old system has (NPTL
   loads it to unwind a cancelled thread). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stddef.h>

/* libstdc++ skips its atomic reference counts when this says the process
   has one thread; 0 keeps them, which is always right. */
char __libc_single_threaded;

/* libstdc++ keeps its exception state per thread in TLS, which glibc 2.3's
   LinuxThreads without TLS cannot load ("cannot handle TLS data"). These
   take the place of its own: one state for the process, enough for
   programs that throw nothing. */
struct cxa_eh_globals {
	void *caught_exceptions;
	unsigned int uncaught_exceptions;
};
static struct cxa_eh_globals eh_globals;

struct cxa_eh_globals *__cxa_get_globals(void)
{
	return &eh_globals;
}

struct cxa_eh_globals *__cxa_get_globals_fast(void)
{
	return &eh_globals;
}

struct search {
	const char *address;
	struct dl_find_object *found;
	int done;
};

static int look_in(struct dl_phdr_info *object, size_t size, void *data)
{
	struct search *search = data;
	const ElfW(Phdr) *eh_frame = NULL, *dynamic = NULL;
	int inside = 0;
	(void)size;
	for (int i = 0; i < object->dlpi_phnum; ++i) {
		const ElfW(Phdr) *header = &object->dlpi_phdr[i];
		const char *start = (const char *)(object->dlpi_addr + header->p_vaddr);
		if (header->p_type == PT_LOAD && search->address >= start &&
		    search->address < start + header->p_memsz) {
			inside = 1;
			search->found->dlfo_map_start = (void *)start;
			search->found->dlfo_map_end = (void *)(start + header->p_memsz);
		} else if (header->p_type == PT_GNU_EH_FRAME) {
			eh_frame = header;
		} else if (header->p_type == PT_DYNAMIC) {
			dynamic = header;
		}
	}
	if (!inside)
		return 0;
	search->found->dlfo_flags = 0;
	search->found->dlfo_link_map = NULL;
	search->found->dlfo_eh_frame =
		eh_frame == NULL ? NULL : (void *)(object->dlpi_addr + eh_frame->p_vaddr);
	/* i386 reads data-relative pointers from the GOT; the loader has
	   already relocated the dynamic section's addresses. */
	search->found->dlfo_eh_dbase = NULL;
	if (dynamic != NULL)
		for (const ElfW(Dyn) *entry = (const ElfW(Dyn) *)(object->dlpi_addr + dynamic->p_vaddr);
		     entry->d_tag != DT_NULL; ++entry)
			if (entry->d_tag == DT_PLTGOT)
				search->found->dlfo_eh_dbase = (void *)entry->d_un.d_ptr;
	search->done = 1;
	return 1;
}

/* libgcc's unwinder finds a frame's tables here, and since glibc 2.35 not
   through dl_iterate_phdr, which glibc 2.3 has: this answers from it. */
int _dl_find_object(void *address, struct dl_find_object *found)
{
	struct search search = {address, found, 0};
	dl_iterate_phdr(look_in, &search);
	return search.done ? 0 : -1;
}
