/* Built with the stack protector: what its protected functions see of the
 * guard on a genuine old glibc. */
#include <stddef.h>

/* The word a protected function compares its canary with. */
unsigned guard_value(void)
{
	volatile char room[16];
	unsigned value;
	room[0] = 0;
	__asm__ volatile("movl %%gs:0x14, %0" : "=r"(value));
	return value + room[0];
}

/* Overruns its own buffer by COUNT bytes, past the canary. */
void guard_smash(unsigned count)
{
	volatile char room[8];
	for (unsigned n = 0; n < sizeof room + count; ++n)
		room[n] = 'x';
}

/* Calls DURING while its own frame, and so its canary, stays live. */
void guard_across(void (*during)(void))
{
	volatile char room[16];
	room[0] = 0;
	during();
	room[1] = room[0];
}
