// The searches done literally, one comparison per offset: the yardstick the
// benchmark holds the tool against.
#include "scan.h"

#include <cstring>

uint32_t next_word(const unsigned char *image, uint32_t size, uint32_t from, uint32_t word)
{
	for (uint32_t at = from; at <= size && size - at >= 4; at += 4) {
		uint32_t here;
		memcpy(&here, image + at, 4);
		if (here == word)
			return at;
	}
	return size;
}

uint32_t next_bytes(const unsigned char *image, uint32_t size, uint32_t from, const char *needle,
		    uint32_t length)
{
	for (uint32_t at = from; at <= size && size - at >= length; ++at)
		if (strncmp(reinterpret_cast<const char *>(image) + at, needle, length) == 0)
			return at;
	return size;
}
