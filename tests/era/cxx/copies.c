/* The library's part in C, which 2.4's defaults fortify: glibc 2.4's headers
 * fortify C alone, not C++. */
#include <stdio.h>
#include <string.h>

void cxxdemo_copies(const char *word, char *out, size_t size)
{
	char copy[16], formatted[48];
	size_t length = strlen(word);
	strcpy(copy, word);
	memcpy(copy, word, length + 1);
	sprintf(formatted, "%s has %u letters", copy, (unsigned)length);
	snprintf(out, size, "%s", formatted);
}
