// No search, only one byte read in every 4 KiB page of the image: what any
// pass pays for its pages before it compares anything. Some virtual machines
// charge microseconds for a process's first touch of each page, even one the
// kernel has just filled; there this alone is much of the tool's lead.
#include "scan.h"

void rewrite_words(unsigned char *image, uint32_t size, uint32_t, uint32_t, const char *, uint32_t,
		   NameBlocks *, ReportReplacement, void *)
{
	for (uint32_t at = 0; at < size; at += 4096)
		static_cast<void>(*static_cast<volatile unsigned char *>(image + at));
}

void rewrite_names(unsigned char *, uint32_t, const char *, const char *, uint32_t, const NameBlocks *,
		   ReportReplacement, void *)
{
}
