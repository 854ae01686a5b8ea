/* Usage: loader PROGRAM [ARG]...
 * Starts the static i386 PROGRAM in this process with the auxiliary vector
 * that Linux 2.6.9 gave a new program: no AT_RANDOM, AT_EXECFN, AT_HWCAP2
 * or AT_SYSINFO_EHDR. The loader is linked high (see the build), so that
 * the program's segments, linked at the usual low address, are free. */
#include <elf.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#define PAGE 4096u
#define STACK_SIZE (2u << 20)

static void die(const char *what)
{
	perror(what);
	exit(2);
}

static uint32_t page_down(uint32_t address)
{
	return address & ~(PAGE - 1);
}

static int protection(uint32_t flags)
{
	return (flags & PF_R ? PROT_READ : 0) | (flags & PF_W ? PROT_WRITE : 0) |
	       (flags & PF_X ? PROT_EXEC : 0);
}

/* Maps the program's segments where it was linked; returns where its
 * program headers lie in memory. */
static uint32_t load(int fd, const Elf32_Ehdr *header, const Elf32_Phdr *segments)
{
	uint32_t headers_at = 0;
	for (int n = 0; n < header->e_phnum; ++n) {
		const Elf32_Phdr *s = &segments[n];
		if (s->p_type == PT_PHDR)
			headers_at = s->p_vaddr;
		if (s->p_type != PT_LOAD)
			continue;
		const uint32_t start = page_down(s->p_vaddr);
		const uint32_t end = page_down(s->p_vaddr + s->p_memsz + PAGE - 1);
		void *at = mmap((void *)start, end - start, PROT_READ | PROT_WRITE,
				MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
		if (at == MAP_FAILED)
			die("loader: cannot map a segment");
		if (pread(fd, (void *)s->p_vaddr, s->p_filesz, s->p_offset) != (ssize_t)s->p_filesz)
			die("loader: cannot read a segment");
		if (mprotect(at, end - start, protection(s->p_flags)) != 0)
			die("loader: cannot protect a segment");
		if (headers_at == 0 && s->p_offset <= header->e_phoff &&
		    header->e_phoff < s->p_offset + s->p_filesz)
			headers_at = s->p_vaddr + header->e_phoff - s->p_offset;
	}
	return headers_at;
}

int main(int argc, char **argv, char **envp)
{
	static const char platform[] = "i686";
	if (argc < 2) {
		fprintf(stderr, "usage: loader PROGRAM [ARG]...\n");
		return 2;
	}
	/* glibc's open asks for openat, which 2.6.9 lacks. */
	const int fd = syscall(SYS_open, argv[1], O_RDONLY);
	if (fd < 0)
		die("loader: cannot open the program");
	Elf32_Ehdr header;
	if (pread(fd, &header, sizeof header, 0) != sizeof header ||
	    memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
	    header.e_machine != EM_386 || header.e_type != ET_EXEC) {
		fprintf(stderr, "loader: %s is not a static i386 executable\n", argv[1]);
		return 2;
	}
	Elf32_Phdr segments[header.e_phnum];
	const ssize_t table = sizeof segments;
	if (pread(fd, segments, table, header.e_phoff) != table)
		die("loader: cannot read the program headers");
	const uint32_t headers_at = load(fd, &header, segments);
	close(fd);

	/* The vector of create_elf_tables in 2.6.9, in its order. AT_SYSINFO
	 * is the entry to the kernel that this process was given. */
	const uint32_t sysinfo = getauxval(AT_SYSINFO);
	const uint32_t auxv[][2] = {
		{sysinfo != 0 ? AT_SYSINFO : AT_IGNORE, sysinfo},
		{AT_HWCAP, getauxval(AT_HWCAP)},
		{AT_PAGESZ, PAGE},
		{AT_CLKTCK, sysconf(_SC_CLK_TCK)},
		{AT_PHDR, headers_at},
		{AT_PHENT, sizeof(Elf32_Phdr)},
		{AT_PHNUM, header.e_phnum},
		{AT_BASE, 0},
		{AT_FLAGS, 0},
		{AT_ENTRY, header.e_entry},
		{AT_UID, getuid()},
		{AT_EUID, geteuid()},
		{AT_GID, getgid()},
		{AT_EGID, getegid()},
		{AT_SECURE, 0},
		{AT_PLATFORM, (uint32_t)platform},
		{AT_NULL, 0},
	};
	int envc = 0;
	while (envp[envc] != NULL)
		++envc;

	/* argc, the arguments, the environment and the vector, as the kernel
	 * lays them out; the strings stay where they are. */
	char *stack = mmap(NULL, STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (stack == MAP_FAILED)
		die("loader: cannot map a stack");
	const uint32_t words = 1 + argc + envc + 1 + sizeof auxv / sizeof(uint32_t);
	uint32_t *sp = (uint32_t *)((uintptr_t)(stack + STACK_SIZE - 4 * words) & ~(uintptr_t)15);
	uint32_t *w = sp;
	*w++ = argc - 1;
	for (int n = 1; n <= argc; ++n)
		*w++ = (uint32_t)argv[n];
	for (int n = 0; n <= envc; ++n)
		*w++ = (uint32_t)envp[n];
	memcpy(w, auxv, sizeof auxv);

	/* The kernel starts a program with %edx zero: no finaliser to register. */
	__asm__ volatile("movl %0, %%esp\n\t"
			 "xorl %%edx, %%edx\n\t"
			 "xorl %%ebp, %%ebp\n\t"
			 "jmp *%1"
			 :
			 : "c"(sp), "b"(header.e_entry)
			 : "memory");
	__builtin_unreachable();
}
