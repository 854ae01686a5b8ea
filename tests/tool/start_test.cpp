// Holds the start-up shim's two functions to the vector they must build: on
// made-up vectors with guard words around the copy, every word of the copy
// is checked, with and without an AT_RANDOM already there, and with a large
// environment. Built as the programs are, 32-bit.
#include <cstdint>
#include <cstdio>
#include <elf.h>
#include <vector>

extern "C" uint32_t vernudge_vector_bytes(const uint32_t *vector);
extern "C" void vernudge_copy_vector(uint32_t *copy, const uint32_t *vector);

namespace {

const uint32_t guard = 0xdeadbeef;
const uint32_t guard_words = 64;

int failed = 0;

void expect(bool holds, const char *vector_name, const char *what)
{
	if (!holds) {
		++failed;
		fprintf(stderr, "FAIL %s: %s\n", vector_name, what);
	}
}

// argc, arguments, NULL, environment, NULL, auxiliary entries, AT_NULL: the
// strings' addresses are made up, as the shim never reads them.
std::vector<uint32_t> make_vector(uint32_t arguments, uint32_t environment, bool with_random)
{
	std::vector<uint32_t> vector = {arguments};
	for (uint32_t n = 0; n < arguments; ++n)
		vector.push_back(0x10000 + n);
	vector.push_back(0);
	for (uint32_t n = 0; n < environment; ++n)
		vector.push_back(0x20000 + n);
	vector.push_back(0);
	const uint32_t entries[][2] = {{AT_SYSINFO, 0xffffe400},
				       {AT_HWCAP, 0x178bfbff},
				       {AT_PAGESZ, 4096},
				       {AT_CLKTCK, 100},
				       {AT_PHDR, 0x8048034},
				       {AT_PHNUM, 6},
				       {AT_ENTRY, 0x8049000},
				       {AT_UID, 0},
				       {AT_SECURE, 0}};
	for (const auto &entry : entries)
		vector.insert(vector.end(), {entry[0], entry[1]});
	if (with_random)
		vector.insert(vector.end(), {AT_RANDOM, 0x30000});
	vector.insert(vector.end(), {AT_NULL, 0});
	return vector;
}

void check_copy(const char *name, uint32_t arguments, uint32_t environment)
{
	const std::vector<uint32_t> vector = make_vector(arguments, environment, false);
	const uint32_t words = vector.size() - 2; // up to AT_NULL
	const uint32_t bytes = vernudge_vector_bytes(vector.data());
	expect(bytes % 4 == 0 && bytes >= 4 * (words + 4) + 16, name, "the copy is given too little room");
	std::vector<uint32_t> area(guard_words + bytes / 4 + guard_words, guard);
	uint32_t *copy = area.data() + guard_words;
	vernudge_copy_vector(copy, vector.data());

	bool same = true;
	for (uint32_t k = 0; k < words; ++k)
		same = same && copy[k] == vector[k];
	expect(same, name, "argc, the arguments, the environment or an old entry differ");
	expect(copy[words] == AT_RANDOM, name, "no AT_RANDOM after the old entries");
	expect(copy[words + 2] == AT_NULL && copy[words + 3] == 0, name, "AT_NULL is not last");
	const auto *random = reinterpret_cast<const unsigned char *>(copy[words + 1]);
	const auto *entries_end = reinterpret_cast<const unsigned char *>(copy + words + 4);
	const auto *room_end = reinterpret_cast<const unsigned char *>(copy) + bytes;
	const bool inside = random >= entries_end && random + 16 <= room_end;
	expect(inside, name, "AT_RANDOM's bytes lie outside the copy's room or over its entries");
	if (inside) {
		bool all_zero = true;
		for (int k = 0; k < 16; ++k)
			all_zero = all_zero && random[k] == 0;
		expect(!all_zero, name, "AT_RANDOM's 16 bytes are all zero");
	}
	bool guards = true;
	for (uint32_t k = 0; k < guard_words; ++k)
		guards = guards && area[k] == guard && area[area.size() - 1 - k] == guard;
	expect(guards, name, "a guard word around the copy changed");
}

} // namespace

int main()
{
	const std::vector<uint32_t> has_random = make_vector(1, 3, true);
	expect(vernudge_vector_bytes(has_random.data()) == 0, "AT_RANDOM there", "asks for a copy");
	check_copy("no AT_RANDOM", 2, 5);
	check_copy("no arguments, no environment", 0, 0);
	check_copy("large environment", 3, 20000);
	printf("%s\n", failed == 0 ? "all vectors as expected" : "some vectors wrong");
	return failed == 0 ? 0 : 1;
}
