// Both searches run at memory speed: the SSE2 paths test 64 bytes per step
// and look closer only where a step holds a candidate. The portable paths
// serve processors without SSE2 and finish what the vector loops leave.
#include "scan.h"

#include <cstring>

// VERNUDGE_NO_SIMD lets the tests hold the portable paths alone to account.
#if (defined(__i386__) || defined(__x86_64__)) && !defined(VERNUDGE_NO_SIMD)
#include <emmintrin.h>
#define VERNUDGE_X86 1
#endif

namespace {

// x86 stores words little-endian, as the image does, so a plain load will do.
uint32_t load_word(const unsigned char *p)
{
	uint32_t word;
	memcpy(&word, p, sizeof word);
	return word;
}

uint32_t next_word_portable(const unsigned char *image, uint32_t size, uint32_t from, uint32_t word)
{
	for (uint32_t at = from; at <= size && size - at >= 4; at += 4)
		if (load_word(image + at) == word)
			return at;
	return size;
}

// memchr is dispatched at run time by glibc, so this is not slow either.
uint32_t next_bytes_portable(const unsigned char *image, uint32_t size, uint32_t from, const char *needle,
			     uint32_t length)
{
	if (size < length || from > size - length)
		return size;
	const uint32_t last = size - length;
	for (uint32_t at = from; at <= last; ++at) {
		const void *hit = memchr(image + at, needle[0], last - at + 1);
		if (hit == nullptr)
			break;
		at = static_cast<uint32_t>(static_cast<const unsigned char *>(hit) - image);
		if (memcmp(image + at, needle, length) == 0)
			return at;
	}
	return size;
}

#ifdef VERNUDGE_X86

__attribute__((target("sse2"))) __m128i load16(const unsigned char *p)
{
	return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

__attribute__((target("sse2"))) uint32_t next_word_sse2(const unsigned char *image, uint32_t size,
							uint32_t from, uint32_t word)
{
	const __m128i wanted = _mm_set1_epi32(static_cast<int>(word));
	uint32_t at = from;
	while (at <= size && size - at >= 64) {
		const __m128i a = _mm_cmpeq_epi32(load16(image + at), wanted);
		const __m128i b = _mm_cmpeq_epi32(load16(image + at + 16), wanted);
		const __m128i c = _mm_cmpeq_epi32(load16(image + at + 32), wanted);
		const __m128i d = _mm_cmpeq_epi32(load16(image + at + 48), wanted);
		if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0)
			break;
		at += 64;
	}
	return next_word_portable(image, size, at, word);
}

// Candidates must match the needle's first byte and its second-last one: for
// a NUL-terminated name that is its first and last character, which together
// are rare in machine code, while the NUL alone is everywhere.
__attribute__((target("sse2"))) uint32_t next_bytes_sse2(const unsigned char *image, uint32_t size,
							 uint32_t from, const char *needle, uint32_t length)
{
	if (size < length || from > size - length)
		return size;
	const uint32_t last = size - length;
	const uint32_t probe = length - 2;
	const __m128i first = _mm_set1_epi8(needle[0]);
	const __m128i other = _mm_set1_epi8(needle[probe]);
	uint32_t at = from;
	// Every load stays inside the image: at + 64 + probe <= last + length.
	while (last - at >= 64) {
		int masks[4];
		for (int k = 0; k < 4; ++k) {
			const unsigned char *p = image + at + 16 * k;
			masks[k] = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(load16(p), first),
								   _mm_cmpeq_epi8(load16(p + probe), other)));
		}
		for (int k = 0; k < 4; ++k)
			for (int mask = masks[k]; mask != 0; mask &= mask - 1) {
				const uint32_t candidate = at + 16 * k + __builtin_ctz(mask);
				if (memcmp(image + candidate, needle, length) == 0)
					return candidate;
			}
		at += 64;
	}
	return next_bytes_portable(image, size, at, needle, length);
}

#ifndef __SSE2__
bool sse2_present()
{
	__builtin_cpu_init();
	return __builtin_cpu_supports("sse2");
}

// The baseline build runs on processors without SSE2 too, so it asks once.
const bool has_sse2 = sse2_present();
#endif

#endif

} // namespace

uint32_t next_word(const unsigned char *image, uint32_t size, uint32_t from, uint32_t word)
{
#if defined(VERNUDGE_X86) && defined(__SSE2__)
	return next_word_sse2(image, size, from, word);
#elif defined(VERNUDGE_X86)
	return has_sse2 ? next_word_sse2(image, size, from, word)
			: next_word_portable(image, size, from, word);
#else
	return next_word_portable(image, size, from, word);
#endif
}

uint32_t next_bytes(const unsigned char *image, uint32_t size, uint32_t from, const char *needle,
		    uint32_t length)
{
#if defined(VERNUDGE_X86) && defined(__SSE2__)
	return next_bytes_sse2(image, size, from, needle, length);
#elif defined(VERNUDGE_X86)
	return has_sse2 ? next_bytes_sse2(image, size, from, needle, length)
			: next_bytes_portable(image, size, from, needle, length);
#else
	return next_bytes_portable(image, size, from, needle, length);
#endif
}
