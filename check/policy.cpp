#include "policy.h"

#include "compat_functions.h"
#include "version_names.h"

#include <algorithm>
#include <cctype>
#include <elf.h>
#include <iterator>

// A number of more digits than any release has stays at a million and
// more, which still compares as the larger.
Release release_of(const char *text)
{
	Release numbers;
	while (*text >= '0' && *text <= '9') {
		int number = 0;
		while (*text >= '0' && *text <= '9') {
			if (number < 1000000)
				number = number * 10 + (*text - '0');
			++text;
		}
		numbers.push_back(number);
		if (*text != '.')
			break;
		++text;
	}
	return numbers;
}

std::string release_text(const Release &release)
{
	std::string text;
	for (const int number : release)
		text += (text.empty() ? "" : ".") + std::to_string(number);
	return text;
}

// glibc

const std::string glibc_2_4_name = glibc2_4;
const std::string glibc_2_3_name = glibc2_3;

bool is_glibc_library(const std::string &name)
{
	static const char *const prefixes[] = {
		"libc.so",         "ld-linux.so",        "libpthread.so",
		"libm.so",         "librt.so",           "libdl.so",
		"libresolv.so",    "libutil.so",         "libcrypt.so",
		"libnsl.so",       "libanl.so",          "libnss_",
		"libthread_db.so", "libBrokenLocale.so", "libmemusage.so",
		"libpcprofile.so", "libSegFault.so",     "libc_malloc_debug.so"};
	for (const char *prefix : prefixes)
		if (name.rfind(prefix, 0) == 0)
			return true;
	return false;
}

namespace {

// A version and the first release that had it.
struct VersionRelease {
	const char *version, *release;
};

// The release of VERSION in TABLE, exactly as named; empty where TABLE has
// none.
template <size_t size> Release release_in(const VersionRelease (&table)[size], const std::string &version)
{
	for (const VersionRelease &known : table)
		if (version == known.version)
			return release_of(known.release);
	return {};
}

// The versions the libraries of glibc 2.3.x define for i386, each with the
// first release that had it. The loader matches a need by its exact name
// (elf/dl-version.c), so "GLIBC_2.03" or "GLIBC_2.3.0" is none of these.
const VersionRelease glibc23_versions[] = {
	{"GLIBC_2.0", "2.0"},     {"GLIBC_2.1", "2.1"},     {"GLIBC_2.1.1", "2.1.1"},
	{"GLIBC_2.1.2", "2.1.2"}, {"GLIBC_2.1.3", "2.1.3"}, {"GLIBC_2.2", "2.2"},
	{"GLIBC_2.2.1", "2.2.1"}, {"GLIBC_2.2.2", "2.2.2"}, {"GLIBC_2.2.3", "2.2.3"},
	{"GLIBC_2.2.4", "2.2.4"}, {"GLIBC_2.2.6", "2.2.6"}, {"GLIBC_2.3", "2.3"},
	{"GLIBC_2.3.2", "2.3.2"}, {"GLIBC_2.3.3", "2.3.3"}, {"GLIBC_2.3.4", "2.3.4"},
};

// The relocations glibc 2.3's i386 loader applies (its dl-machine.h).
const unsigned old_loader_relocations[] = {
	R_386_NONE,         R_386_32,           R_386_PC32,        R_386_COPY,
	R_386_GLOB_DAT,     R_386_JMP_SLOT,     R_386_RELATIVE,    R_386_TLS_TPOFF,
	R_386_TLS_DTPMOD32, R_386_TLS_DTPOFF32, R_386_TLS_TPOFF32,
};

} // namespace

Release old_release(const std::string &version)
{
	return release_in(glibc23_versions, version);
}

// A release number past 2.4 as glibc writes them (no leading zeros), or a
// name that is no number (GLIBC_PRIVATE, GLIBC_ABI_DT_RELR). Compared as
// digit strings, which no number of digits can overflow.
bool names_a_later_glibc(const std::string &version)
{
	const std::string prefix = "GLIBC_";
	const std::string rest = version.substr(prefix.size());
	if (rest.empty() || !isdigit(static_cast<unsigned char>(rest[0])))
		return true;
	std::vector<std::string> parts;
	size_t start = 0;
	for (;;) {
		const size_t dot = rest.find('.', start);
		const std::string part =
			rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
		if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
		    (part.size() > 1 && part[0] == '0'))
			return false;
		parts.push_back(part);
		if (dot == std::string::npos)
			break;
		start = dot + 1;
	}
	const std::vector<std::string> release_2_4 = {"2", "4"};
	const auto shorter = [](const std::string &a, const std::string &b) {
		return a.size() != b.size() ? a.size() < b.size() : a < b;
	};
	return std::lexicographical_compare(release_2_4.begin(), release_2_4.end(), parts.begin(),
					    parts.end(), shorter);
}

bool old_loader_applies(unsigned type)
{
	return std::find(std::begin(old_loader_relocations), std::end(old_loader_relocations), type) !=
	       std::end(old_loader_relocations);
}

// GCC's C++ runtime

namespace {

// The versions of libstdc++ and the GCC release that first had each: GCC's
// own list (libstdc++-v3/doc/xml/manual/abi.xml). libgcc_s.so.1's versions
// name their release themselves (GCC_4.2.0).
const VersionRelease runtime_versions[] = {
	{"GLIBCPP_3.2", "3.2.0"},     {"GLIBCPP_3.2.1", "3.2.1"},   {"GLIBCPP_3.2.2", "3.2.2"},
	{"GLIBCPP_3.2.3", "3.3.1"},   {"CXXABI_1.2", "3.2.0"},      {"CXXABI_1.2.1", "3.3.0"},
	{"GLIBCXX_3.4", "3.4.0"},     {"GLIBCXX_3.4.1", "3.4.1"},   {"GLIBCXX_3.4.2", "3.4.2"},
	{"GLIBCXX_3.4.3", "3.4.3"},   {"GLIBCXX_3.4.4", "4.0.0"},   {"GLIBCXX_3.4.5", "4.0.1"},
	{"GLIBCXX_3.4.6", "4.0.2"},   {"GLIBCXX_3.4.7", "4.0.3"},   {"GLIBCXX_3.4.8", "4.1.1"},
	{"GLIBCXX_3.4.9", "4.2.0"},   {"GLIBCXX_3.4.10", "4.3.0"},  {"GLIBCXX_3.4.11", "4.4.0"},
	{"GLIBCXX_3.4.12", "4.4.1"},  {"GLIBCXX_3.4.13", "4.4.2"},  {"GLIBCXX_3.4.14", "4.5.0"},
	{"GLIBCXX_3.4.15", "4.6.0"},  {"GLIBCXX_3.4.16", "4.6.1"},  {"GLIBCXX_3.4.17", "4.7.0"},
	{"GLIBCXX_3.4.18", "4.8.0"},  {"GLIBCXX_3.4.19", "4.8.3"},  {"GLIBCXX_3.4.20", "4.9.0"},
	{"GLIBCXX_3.4.21", "5.1.0"},  {"GLIBCXX_3.4.22", "6.1.0"},  {"GLIBCXX_3.4.23", "7.1.0"},
	{"GLIBCXX_3.4.24", "7.2.0"},  {"GLIBCXX_3.4.25", "8.1.0"},  {"GLIBCXX_3.4.26", "9.1.0"},
	{"GLIBCXX_3.4.27", "9.2.0"},  {"GLIBCXX_3.4.28", "9.3.0"},  {"GLIBCXX_3.4.29", "11.1.0"},
	{"GLIBCXX_3.4.30", "12.1.0"}, {"GLIBCXX_3.4.31", "13.1.0"}, {"GLIBCXX_3.4.32", "13.2.0"},
	{"GLIBCXX_3.4.33", "14.1.0"}, {"GLIBCXX_3.4.34", "15.1.0"}, {"CXXABI_1.3", "3.4.0"},
	{"CXXABI_1.3.1", "4.0.0"},    {"CXXABI_1.3.2", "4.3.0"},    {"CXXABI_1.3.3", "4.4.0"},
	{"CXXABI_1.3.4", "4.5.0"},    {"CXXABI_1.3.5", "4.6.0"},    {"CXXABI_1.3.6", "4.7.0"},
	{"CXXABI_1.3.7", "4.8.0"},    {"CXXABI_1.3.8", "4.9.0"},    {"CXXABI_1.3.9", "5.1.0"},
	{"CXXABI_1.3.10", "6.1.0"},   {"CXXABI_1.3.11", "7.1.0"},   {"CXXABI_1.3.12", "9.1.0"},
	{"CXXABI_1.3.13", "11.1.0"},  {"CXXABI_1.3.14", "13.1.0"},  {"CXXABI_1.3.15", "14.1.0"},
	{"CXXABI_1.3.16", "15.1.0"},  {"CXXABI_1.3.17", "16.1.0"},  {"CXXABI_TM_1", "4.7.0"},
};

// The systems that shipped glibc 2.3, oldest first, with the GCC release of
// their C++ runtime.
const EraSystem era_systems[] = {
	{"Debian 3.1", "3.4.3"},
	{"Red Hat Enterprise Linux 4", "3.4.6"},
	{"Ubuntu 6.06", "4.0.3"},
	{"Debian 4.0", "4.1.1"},
};

} // namespace

bool is_runtime(const std::string &file)
{
	return file.rfind("libstdc++.so", 0) == 0 || file.rfind("libgcc_s.so", 0) == 0;
}

Release gcc_of(const std::string &version)
{
	if (version.rfind("GCC_", 0) == 0)
		return release_of(version.c_str() + 4);
	// libgcc_s.so.1 has had these since GCC 3.0, for what libc once held.
	if (version.rfind("GLIBC_2.", 0) == 0)
		return {3, 0};
	return release_in(runtime_versions, version);
}

std::vector<std::string> systems_with_runtime(const Release &gcc)
{
	std::vector<std::string> systems;
	for (const EraSystem &system : era_systems)
		if (release_of(system.gcc) >= gcc)
			systems.push_back(system.name);
	return systems;
}

const EraSystem &last_era_system()
{
	return era_systems[std::size(era_systems) - 1];
}

// The compatibility library

bool supplied(const std::string &function)
{
	return std::binary_search(std::begin(compat_functions), std::end(compat_functions), function);
}
