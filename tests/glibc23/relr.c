/* Pointers in data: relocations that -z pack-relative-relocs packs as RELR. */
#include <unistd.h>

static int values[4] = {1, 2, 3, 4};
int *table[4] = {&values[0], &values[1], &values[2], &values[3]};

/* 10, if the loader applied the relocations. getpid binds libc, whose
 * version needs then include GLIBC_ABI_DT_RELR. */
int relr_sum(void)
{
	return *table[0] + *table[1] + *table[2] + *table[3] + (getpid() < 0);
}
