// No passes at all: the floor, the program's own reading and writing, which
// no search can beat.
#include "scan.h"

void rewrite_words(unsigned char *, uint32_t, uint32_t, uint32_t, const char *, uint32_t, NameBlocks *,
		   ReportReplacement, void *)
{
}

void rewrite_names(unsigned char *, uint32_t, const char *, const char *, uint32_t, const NameBlocks *,
		   ReportReplacement, void *)
{
}
