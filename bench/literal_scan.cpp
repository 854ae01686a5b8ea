// The passes done literally, a comparison at every offset, as the yardstick
// the benchmark holds the tool against and checks its outputs by.
#include "scan.h"

#include <cstring>

void rewrite_words(unsigned char *image, uint32_t size, uint32_t word, uint32_t replacement, const char *,
		   uint32_t, NameBlocks *, ReportReplacement report, void *context)
{
	for (uint32_t at = 0; at <= size && size - at >= 4; at += 4) {
		uint32_t here;
		memcpy(&here, image + at, 4);
		if (here == word) {
			memcpy(image + at, &replacement, 4);
			report(at, context);
		}
	}
}

void rewrite_names(unsigned char *image, uint32_t size, const char *name, const char *replacement,
		   uint32_t length, const NameBlocks *, ReportReplacement report, void *context)
{
	for (uint32_t at = 0; at <= size && size - at >= length; ++at)
		if (strncmp(reinterpret_cast<const char *>(image) + at, name, length) == 0) {
			memcpy(image + at, replacement, length);
			report(at, context);
		}
}
