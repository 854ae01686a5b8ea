// The programs' entry point, in front of glibc's _start. Static glibc reads
// its stack-protector guard through the auxiliary vector's AT_RANDOM entry
// without checking that it is there, and i386 Linux gives that entry only
// since 2.6.29: on the older kernels this tool is for, the programs would
// die before main. Where the entry is missing, _start gets a copy of the
// vector that has one. This runs before glibc is set up, so it calls nothing
// of glibc's and makes its few system calls itself; the build compiles it so
// that the compiler adds no calls (memcpy) and no stack guard either.
#if defined(__i386__)

#include <cstdint>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>

namespace {

// The random bytes glibc expects behind AT_RANDOM.
const uint32_t random_words = 4;

long kernel_call(long number, long a = 0, long b = 0, long c = 0)
{
	long result;
	asm volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c) : "memory");
	return result;
}

// A finaliser that spreads every bit of its input over the result.
uint32_t mix(uint32_t h)
{
	h ^= h >> 16;
	h *= 0x85ebca6b;
	h ^= h >> 13;
	h *= 0xc2b2ae35;
	return h ^ (h >> 16);
}

// The best the old kernel offers: /dev/urandom, else time and addresses.
void fill_random(uint32_t *random, const uint32_t *vector)
{
	struct {
		long seconds;
		long microseconds;
	} now = {0, 0};
	kernel_call(SYS_gettimeofday, reinterpret_cast<long>(&now));
	uint32_t seed = mix(static_cast<uint32_t>(now.seconds)) ^ static_cast<uint32_t>(now.microseconds);
	seed = mix(seed ^ static_cast<uint32_t>(kernel_call(SYS_getpid)));
	seed = mix(seed ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(vector)));
	seed = mix(seed ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&fill_random)));
	for (uint32_t k = 0; k < random_words; ++k)
		random[k] = mix(seed + 0x9e3779b9u * (k + 1));

	const long fd = kernel_call(SYS_open, reinterpret_cast<long>("/dev/urandom"), O_RDONLY);
	if (fd >= 0) {
		kernel_call(SYS_read, fd, reinterpret_cast<long>(random), 4 * random_words);
		kernel_call(SYS_close, fd);
	}
}

// The first word past the environment: where the auxiliary entries start.
const uint32_t *auxiliary_entries(const uint32_t *vector)
{
	const uint32_t *word = vector + 1 + vector[0] + 1;
	while (*word != 0)
		++word;
	return word + 1;
}

} // namespace

// Bytes the copy needs below the kernel's vector (argc, arguments,
// environment, auxiliary entries): none when AT_RANDOM is there.
// Both are called from the asm below; they realign the stack themselves, so
// that a change there cannot misalign them.
extern "C" __attribute__((used, force_align_arg_pointer)) uint32_t
vernudge_vector_bytes(const uint32_t *vector)
{
	const uint32_t *entry = auxiliary_entries(vector);
	for (; entry[0] != AT_NULL; entry += 2)
		if (entry[0] == AT_RANDOM)
			return 0;
	const uint32_t words = static_cast<uint32_t>(entry - vector);
	return 4 * (words + 2 + 2 + random_words);
}

// Copies the vector to `copy`, with AT_RANDOM added in front of AT_NULL and
// its bytes after the end.
extern "C" __attribute__((used, force_align_arg_pointer)) void vernudge_copy_vector(uint32_t *copy,
										    const uint32_t *vector)
{
	const uint32_t *entry = auxiliary_entries(vector);
	while (entry[0] != AT_NULL)
		entry += 2;
	const uint32_t words = static_cast<uint32_t>(entry - vector);
	for (uint32_t k = 0; k < words; ++k)
		copy[k] = vector[k];
	uint32_t *random = copy + words + 4;
	fill_random(random, vector);
	copy[words] = AT_RANDOM;
	copy[words + 1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(random));
	copy[words + 2] = AT_NULL;
	copy[words + 3] = 0;
}

// Keeps the stack aligned to 16 bytes at each call, and %edx zero for
// _start, as the kernel leaves it (no finaliser to register).
asm(R"(
	.text
	.globl vernudge_start
	.type vernudge_start, @function
vernudge_start:
	movl %esp, %esi
	andl $-16, %esp
	subl $12, %esp
	pushl %esi
	call vernudge_vector_bytes
	movl %esi, %esp
	testl %eax, %eax
	jz 1f
	subl %eax, %esp
	andl $-16, %esp
	movl %esp, %edi
	subl $8, %esp
	pushl %esi
	pushl %edi
	call vernudge_copy_vector
	movl %edi, %esp
1:	xorl %edx, %edx
	jmp _start
	.size vernudge_start, . - vernudge_start
)");

#endif
