/* Built today, it asks glibc 2.7's sscanf (__isoc99_sscanf). */
#include <stdio.h>

int parse_number(const char *text)
{
	int number = 0;
	sscanf(text, "%d", &number);
	return number;
}
