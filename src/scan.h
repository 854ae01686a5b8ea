// The two searches behind the rewrite passes, kept apart from the tool so
// that tests can hold them against a slow reference.
#ifndef VERNUDGE_SCAN_H
#define VERNUDGE_SCAN_H

#include <cstdint>

// Offset of the first 32-bit little-endian word equal to `word` at an offset
// that is a multiple of four, not before `from` (itself a multiple of four),
// lying wholly inside the image; `size` when there is none.
uint32_t next_word(const unsigned char *image, uint32_t size, uint32_t from, uint32_t word);

// Offset of the first copy of the `length` bytes of `needle` (length >= 2)
// that starts at or after `from` and lies wholly inside the image; `size`
// when there is none.
uint32_t next_bytes(const unsigned char *image, uint32_t size, uint32_t from, const char *needle,
		    uint32_t length);

#endif
