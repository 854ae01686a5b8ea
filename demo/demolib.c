/* A stand-in for a prebuilt library that needs glibc 2.4: with
 * -fstack-protector-all every function calls __stack_chk_fail on a smashed
 * stack, and unlinkat was first versioned GLIBC_2.4 on i386. */
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

int demo_remove(int directory, const char *name)
{
	char copy[64];
	strncpy(copy, name, sizeof copy - 1);
	copy[sizeof copy - 1] = '\0';
	return unlinkat(directory, copy, 0);
}
