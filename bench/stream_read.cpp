// The least a sweep can cost: no search, one plain streaming read of every
// byte of the image, 16 bytes a load, four loads a step OR-ed into four
// accumulators so that they overlap, and the result kept. A sweep reads
// every byte once, so no sweep of this design can beat the floor plus this.
#include "scan.h"

#include <emmintrin.h>

namespace {

// Where the OR of every byte goes, so that the loads cannot be left out.
volatile uint32_t kept;

__attribute__((target("sse2"))) void read_every_byte(const unsigned char *image, uint32_t size)
{
	uint32_t at = 0;
	unsigned char edges = 0;
	while (at < size && (reinterpret_cast<uintptr_t>(image + at) & 15) != 0)
		edges |= image[at++];
	__m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
	for (; size - at >= 64; at += 64) {
		const auto *p = reinterpret_cast<const __m128i *>(image + at);
		a = _mm_or_si128(a, _mm_load_si128(p));
		b = _mm_or_si128(b, _mm_load_si128(p + 1));
		c = _mm_or_si128(c, _mm_load_si128(p + 2));
		d = _mm_or_si128(d, _mm_load_si128(p + 3));
	}
	for (; size - at >= 16; at += 16)
		a = _mm_or_si128(a, _mm_load_si128(reinterpret_cast<const __m128i *>(image + at)));
	while (at < size)
		edges |= image[at++];
	__m128i all = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
	all = _mm_or_si128(all, _mm_srli_si128(all, 8));
	all = _mm_or_si128(all, _mm_srli_si128(all, 4));
	kept = static_cast<uint32_t>(_mm_cvtsi128_si32(all)) | edges;
}

} // namespace

void rewrite_words(unsigned char *image, uint32_t size, uint32_t, uint32_t, const char *, uint32_t,
		   NameBlocks *, ReportReplacement, void *)
{
	read_every_byte(image, size);
}

void rewrite_names(unsigned char *, uint32_t, const char *, const char *, uint32_t, const NameBlocks *,
		   ReportReplacement, void *)
{
}
