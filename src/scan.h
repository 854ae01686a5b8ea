// The two rewrite passes, kept apart from the tool so that the tests and the
// benchmark drive the very code that ships.
#ifndef VERNUDGE_SCAN_H
#define VERNUDGE_SCAN_H

#include <cstdint>

// Images are at most 2 GiB less a byte; names are found block by block.
const uint32_t name_block_size = 64u << 10;
const uint32_t name_blocks = (1u << 31) / name_block_size;

// One bit for each block of the image that holds the start of a whole copy
// of the name: the word pass marks them, the name pass visits only those.
struct NameBlocks {
	uint32_t bits[name_blocks / 32];
};

// Called with the offset of each replacement, in ascending order.
using ReportReplacement = void (*)(uint32_t offset, void *context);

// The one sweep over the image: replaces each 32-bit little-endian `word` at
// an offset that is a multiple of four with `replacement`, reporting it, and
// marks in `names` where whole copies of the `length` bytes of `name` start.
// No byte of either word may occur in `name`, so that one pass cannot make or
// break a match of the other.
void rewrite_words(unsigned char *image, uint32_t size, uint32_t word, uint32_t replacement, const char *name,
		   uint32_t length, NameBlocks *names, ReportReplacement report, void *context);

// Replaces each whole copy of the `length` bytes of `name` (length >= 2) in
// the blocks that `names` marks with those of `replacement`, reporting it.
void rewrite_names(unsigned char *image, uint32_t size, const char *name, const char *replacement,
		   uint32_t length, const NameBlocks *names, ReportReplacement report, void *context);

#endif
