// Usage: vernudge-check LIBRARY|FOLDER...
// Says of each i386 library, before anything is carried over, whether it
// needs vernudge's rewrite, whether it can then load on a glibc 2.3 with the
// compatibility library preloaded (and the oldest 2.3.x it needs), every
// reason it cannot, the functions it binds at GLIBC_2.4, and the C++ runtime
// and other libraries' versions it needs. Folders are searched for files
// whose names hold ".so"; for each folder it also says which names to build
// vernudge for and which neighbours to carry along. Files are read piece by
// piece, regular files only. Exit status: 0 when every library can load, 1
// when one cannot, 2 when a file could not be read or looked at; a file
// there that is no library at all (a linker script) is named as such and
// changes none of that.
#include "compat_functions.h"
#include "elf_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int exit_status = 0;

void worst(int status)
{
	exit_status = std::max(exit_status, status);
}

// The libraries glibc itself is made of, which the old machine has.
bool is_glibc_library(const std::string &name)
{
	static const char *const prefixes[] = {
		"libc.so",   "ld-linux.so",  "libpthread.so",   "libm.so",           "librt.so",
		"libdl.so",  "libresolv.so", "libutil.so",      "libcrypt.so",       "libnsl.so",
		"libanl.so", "libnss_",      "libthread_db.so", "libBrokenLocale.so"};
	for (const char *prefix : prefixes)
		if (name.rfind(prefix, 0) == 0)
			return true;
	return false;
}

// The loader and libc define GLIBC_2.3, which the rewrite asks for instead.
bool renamed_there(const std::string &file)
{
	return file == "libc.so.6" || file == "ld-linux.so.2";
}

// "4.1.1" as {4, 1, 1}; END, where given, is left where the numbers stop. A
// number of more digits than any release has stays at a million and more,
// which still compares as the larger.
std::vector<int> numbers_of(const char *text, const char **end = nullptr)
{
	std::vector<int> numbers;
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
	if (end != nullptr)
		*end = text;
	return numbers;
}

// The versions the libraries of glibc 2.3.x define for i386, each with the
// first release that had it. The loader matches a need by its exact name
// (elf/dl-version.c), so "GLIBC_2.03" or "GLIBC_2.3.0" is none of these.
struct OldVersion {
	const char *name, *release;
};
const OldVersion glibc23_versions[] = {
	{"GLIBC_2.0", "2.0"},     {"GLIBC_2.1", "2.1"},     {"GLIBC_2.1.1", "2.1.1"},
	{"GLIBC_2.1.2", "2.1.2"}, {"GLIBC_2.1.3", "2.1.3"}, {"GLIBC_2.2", "2.2"},
	{"GLIBC_2.2.1", "2.2.1"}, {"GLIBC_2.2.2", "2.2.2"}, {"GLIBC_2.2.3", "2.2.3"},
	{"GLIBC_2.2.4", "2.2.4"}, {"GLIBC_2.2.6", "2.2.6"}, {"GLIBC_2.3", "2.3"},
	{"GLIBC_2.3.2", "2.3.2"}, {"GLIBC_2.3.3", "2.3.3"}, {"GLIBC_2.3.4", "2.3.4"},
};

// The one name the rewrite turns into GLIBC_2.3, exactly as vernudge finds it.
const std::string glibc_2_4_name = "GLIBC_2.4";

// The release that first defined VERSION, of those above; empty for any other.
std::vector<int> old_release(const std::string &version)
{
	for (const OldVersion &known : glibc23_versions)
		if (version == known.name)
			return numbers_of(known.release);
	return {};
}

// Whether VERSION, not one glibc 2.3 defines, names a later glibc: a
// release number past 2.4 as glibc writes them (no leading zeros), or a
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

// The length of the UTF-8 character of a printable code point (U+00A0 and
// up) that starts TEXT, or 0: C1 controls (CSI is c2 9b), overlong forms,
// surrogates and stray bytes all give 0.
size_t printable_utf8_length(const unsigned char *text, size_t left)
{
	const unsigned char lead = text[0];
	size_t length;
	uint32_t code;
	if (lead >= 0xc2 && lead <= 0xdf)
		length = 2, code = lead & 0x1f;
	else if (lead >= 0xe0 && lead <= 0xef)
		length = 3, code = lead & 0x0f;
	else if (lead >= 0xf0 && lead <= 0xf4)
		length = 4, code = lead & 0x07;
	else
		return 0;
	if (left < length)
		return 0;
	for (size_t n = 1; n < length; ++n) {
		if ((text[n] & 0xc0) != 0x80)
			return 0;
		code = code << 6 | (text[n] & 0x3f);
	}
	const uint32_t least[] = {0, 0, 0xa0, 0x800, 0x10000};
	if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
		return 0;
	return length;
}

// TEXT as one line may show it: control characters (C0 and C1), bytes that
// are no printable UTF-8 and backslashes escaped as C writes them, so that
// one fact stays one line and no name can steer the terminal.
std::string shown(const std::string &text)
{
	std::string out;
	const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
	for (size_t at = 0; at < text.size();) {
		const unsigned char byte = bytes[at];
		if (byte == '\\')
			out += "\\\\";
		else if (byte == '\n')
			out += "\\n";
		else if (byte == '\t')
			out += "\\t";
		else if (byte >= 0x20 && byte < 0x7f)
			out += static_cast<char>(byte);
		else if (const size_t length = printable_utf8_length(bytes + at, text.size() - at)) {
			out.append(text, at, length);
			at += length;
			continue;
		} else {
			char octal[5];
			snprintf(octal, sizeof octal, "\\%03o", byte);
			out += octal;
		}
		++at;
	}
	return out;
}

std::string release_text(const std::vector<int> &numbers)
{
	std::string text;
	for (const int number : numbers)
		text += (text.empty() ? "" : ".") + std::to_string(number);
	return text;
}

// The versions of the C++ runtime, libstdc++, and the GCC release that first
// had each: GCC's own list (libstdc++-v3/doc/xml/manual/abi.xml).
// libgcc_s.so.1's versions name their release themselves (GCC_4.2.0).
struct RuntimeVersion {
	const char *version, *gcc;
};
const RuntimeVersion runtime_versions[] = {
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

bool is_runtime(const std::string &file)
{
	return file.rfind("libstdc++.so", 0) == 0 || file.rfind("libgcc_s.so", 0) == 0;
}

// The GCC release that first had VERSION of the C++ runtime; empty where
// this list does not know it.
std::vector<int> gcc_of(const std::string &version)
{
	if (version.rfind("GCC_", 0) == 0)
		return numbers_of(version.c_str() + 4);
	// libgcc_s.so.1 has had these since GCC 3.0, for what libc once held.
	if (version.rfind("GLIBC_2.", 0) == 0)
		return {3, 0};
	for (const RuntimeVersion &known : runtime_versions)
		if (version == known.version)
			return numbers_of(known.gcc);
	return {};
}

// The systems that shipped glibc 2.3, oldest first, with the GCC release of
// their C++ runtime.
struct EraSystem {
	const char *name, *gcc;
};
const EraSystem era_systems[] = {
	{"Debian 3.1", "3.4.3"},
	{"Red Hat Enterprise Linux 4", "3.4.6"},
	{"Ubuntu 6.06", "4.0.3"},
	{"Debian 4.0", "4.1.1"},
};

bool supplied(const std::string &name)
{
	return std::binary_search(std::begin(compat_functions), std::end(compat_functions), name);
}

// The relocation types glibc 2.3's i386 loader applies (its dl-machine.h).
bool old_loader_applies(unsigned type)
{
	static const std::set<unsigned> known = {0, 1, 2, 5, 6, 7, 8, 14, 35, 36, 37};
	return known.count(type) != 0;
}

struct Verdict {
	bool can_load = true;
	bool needs_rewrite = false;
};

Verdict judge(const std::string &path, const LibraryFacts &facts)
{
	Verdict verdict;
	const std::string escaped = shown(path);
	const char *name = escaped.c_str();
	bool rewritten = false;
	std::vector<int> oldest = {2, 3};
	std::vector<std::string> reasons;
	// Versions newer than 2.4, by the library that would have to give them.
	std::map<std::string, std::string> newer;
	// Versions of glibc's name that no glibc 2.3 defines, nor any later one.
	std::map<std::string, std::string> undefined;
	// The C++ runtime's newest version needed, and other libraries' versions.
	std::vector<int> runtime;
	std::string runtime_need;
	std::map<std::string, std::string> others;
	for (const VersionNeed &need : facts.needs) {
		if (is_runtime(need.file)) {
			const std::vector<int> gcc = gcc_of(need.version);
			if (gcc.empty())
				reasons.push_back(
					"needs " + need.version + " of " + need.file +
					", a version of GCC's runtime newer than any GCC this knows");
			else if (gcc > runtime) {
				runtime = gcc;
				runtime_need = need.version + " of " + need.file;
			}
			continue;
		}
		if (need.version.rfind("GLIBC_", 0) != 0) {
			// A version named after the library itself is no more than its name.
			if (need.version != need.file) {
				std::string &list = others[need.file];
				list += (list.empty() ? "" : ", ") + need.version;
			}
			continue;
		}
		const std::vector<int> numbers = old_release(need.version);
		if (need.version == glibc_2_4_name) {
			if (renamed_there(need.file))
				verdict.needs_rewrite = true;
			else
				reasons.push_back(
					"needs GLIBC_2.4 of " + need.file +
					", which never defined GLIBC_2.3, the rewrite's name for it");
		} else if (!numbers.empty()) {
			oldest = std::max(oldest, numbers);
		} else {
			std::string &list =
				(names_a_later_glibc(need.version) ? newer : undefined)[need.file];
			list += (list.empty() ? "" : ", ") + need.version;
		}
	}
	for (const auto &[file, versions] : newer)
		reasons.push_back("needs versions of " + file + " newer than glibc 2.4: " + versions);
	for (const auto &[file, versions] : undefined)
		reasons.push_back("needs versions of " + file + " that no glibc 2.3 defines: " + versions);
	std::string runtime_line;
	if (!runtime.empty()) {
		std::string systems;
		for (const EraSystem &system : era_systems)
			if (numbers_of(system.gcc) >= runtime)
				systems += (systems.empty() ? "" : ", ") + std::string(system.name);
		const std::string needed =
			"the runtime of GCC " + release_text(runtime) + " or later (" + runtime_need + ")";
		const EraSystem &last = era_systems[std::size(era_systems) - 1];
		if (systems.empty())
			reasons.push_back("needs " + needed +
					  ", which no system with glibc 2.3 had: the last, " + last.name +
					  ", has GCC " + last.gcc + "'s");
		else
			runtime_line =
				"needs " + needed + ", which these systems with glibc 2.3 have: " + systems;
	}
	std::vector<std::string> at_2_4;
	for (const BoundSymbol &bound : facts.bound) {
		if (bound.version == "GLIBC_2.4" && renamed_there(bound.file))
			at_2_4.push_back(bound.name);
		else if (bound.version == "GLIBC_2.3" && supplied(bound.name)) {
			rewritten = true;
			at_2_4.push_back(bound.name);
		}
	}
	if (!facts.classic_hash)
		reasons.push_back(facts.gnu_hash
					  ? "only the GNU hash table, which glibc 2.3's loader cannot read "
					    "(it dies of SIGFPE)"
					  : "no hash table");
	if (facts.relr)
		reasons.push_back("RELR relocations (glibc 2.36), which glibc 2.3's loader cannot apply");
	if (facts.os_abi != 0)
		reasons.push_back("ELF OS ABI " + std::to_string(facts.os_abi) +
				  " (GNU extensions: glibc 2.3's loader says \"ELF file OS ABI invalid\")");
	if (facts.abi_version != 0)
		reasons.push_back("ELF ABI version " + std::to_string(facts.abi_version) +
				  " (glibc 2.3's loader says \"ELF file ABI version invalid\")");
	for (unsigned type : facts.relocation_types)
		if (!old_loader_applies(type))
			reasons.push_back("relocations of type " + std::to_string(type) +
					  ", which glibc 2.3's loader cannot apply");

	printf("%s: %s\n", name,
	       verdict.needs_rewrite ? "needs the rewrite"
	       : rewritten           ? "has had the rewrite"
				     : "needs no rewrite");
	// NSS signs some of its libraries in a file beside each (libfoo.so,
	// libfoo.chk), which the rewrite's changed bytes no longer match.
	const std::string suffix = ".so";
	if (verdict.needs_rewrite && path.size() > suffix.size() &&
	    path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
		const std::string signature = path.substr(0, path.size() - suffix.size()) + ".chk";
		struct stat status;
		if (lstat(signature.c_str(), &status) == 0)
			printf("%s: its signature will no longer match: re-sign with shlibsign, or FIPS mode "
			       "fails (%s)\n",
			       name, shown(signature).c_str());
	}
	if (!at_2_4.empty()) {
		std::sort(at_2_4.begin(), at_2_4.end());
		at_2_4.erase(std::unique(at_2_4.begin(), at_2_4.end()), at_2_4.end());
		std::string list;
		for (const std::string &function : at_2_4)
			list += (list.empty() ? "" : ", ") + function +
				(supplied(function) ? "" : " (NOT SUPPLIED)");
		printf("%s: binds these of glibc 2.4: %s\n", name, shown(list).c_str());
		for (const std::string &function : at_2_4)
			if (!supplied(function))
				reasons.push_back(
					"binds " + function +
					" of glibc 2.4, which the compatibility library does not supply");
	}
	if (!runtime_line.empty())
		printf("%s: %s\n", name, shown(runtime_line).c_str());
	for (const auto &[file, versions] : others)
		printf("%s: needs these versions of %s: %s\n", name, shown(file).c_str(),
		       shown(versions).c_str());
	for (const std::string &reason : reasons)
		printf("%s: cannot load on glibc 2.3: %s\n", name, shown(reason).c_str());
	if (!reasons.empty()) {
		verdict.can_load = false;
		return verdict;
	}
	std::string oldest_text = "2";
	for (size_t n = 1; n < oldest.size(); ++n)
		oldest_text += "." + std::to_string(oldest[n]);
	printf("%s: can load on glibc %s or later%s\n", name, oldest_text.c_str(),
	       at_2_4.empty() ? "" : " with the compatibility library preloaded");
	if (std::find(at_2_4.begin(), at_2_4.end(), "__stack_chk_fail") != at_2_4.end() &&
	    oldest < std::vector<int>{2, 3, 4})
		printf("%s: on glibc 2.3.2, its stack-protected functions can abort falsely when a thread "
		       "ends (see the README)\n",
		       name);
	return verdict;
}

// A file of a folder, under each of its names there (links), for the
// folder's summary.
struct Member {
	std::vector<std::string> names;
	dev_t device;
	ino_t inode;
	LibraryFacts facts;
	Verdict verdict;
};

// The libraries of one folder, which vernudge, run there, can rewrite.
struct Folder {
	std::string path;
	std::vector<Member> members;
};

// What a file that is no regular one is, for the line that says it is not read.
const char *kind_of(mode_t mode)
{
	if (S_ISDIR(mode))
		return "a folder";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISCHR(mode) || S_ISBLK(mode))
		return "a device";
	if (S_ISSOCK(mode))
		return "a socket";
	return "no regular file";
}

// Checks the file at PATH, read piece by piece. IN_A_FOLDER: found by a
// folder's search, where a file that is no library at all is only named.
bool check_file(const std::string &path, bool in_a_folder, LibraryFacts *facts_out, Verdict *verdict_out)
{
	const std::string name = shown(path);
	// Not blocking: a FIFO opens at once, to be turned down below.
	const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
	struct stat status;
	if (fd < 0 || fstat(fd, &status) != 0) {
		printf("%s: cannot be read: %s\n", name.c_str(), strerror(errno));
		if (fd >= 0)
			close(fd);
		worst(2);
		return false;
	}
	if (!S_ISREG(status.st_mode)) {
		printf("%s: cannot be read: %s, not a library\n", name.c_str(), kind_of(status.st_mode));
		close(fd);
		worst(2);
		return false;
	}
	// The reader counts in size_t; a file past it is said as stat would say it.
	if (uintmax_t(status.st_size) > SIZE_MAX) {
		printf("%s: cannot be read: %s\n", name.c_str(), strerror(EOVERFLOW));
		close(fd);
		worst(2);
		return false;
	}
	const FileReader from_file = [fd](size_t offset, void *to, size_t length) {
		size_t done = 0;
		while (done < length) {
			const ssize_t got = pread(fd, static_cast<char *>(to) + done, length - done,
						  off_t(offset + done));
			if (got <= 0)
				break;
			done += size_t(got);
		}
		return done;
	};
	LibraryFacts facts;
	const std::string problem = read_library(from_file, size_t(status.st_size), facts);
	close(fd);
	if (!problem.empty()) {
		if (in_a_folder && is_no_library(problem)) {
			printf("%s: not a library (%s)\n", name.c_str(), problem.c_str());
			return false;
		}
		printf("%s: cannot be read as an i386 library: %s\n", name.c_str(), problem.c_str());
		worst(2);
		return false;
	}
	const Verdict verdict = judge(path, facts);
	worst(verdict.can_load ? 0 : 1);
	if (facts_out != nullptr) {
		*facts_out = facts;
		*verdict_out = verdict;
	}
	return true;
}

// Checks the libraries of FOLDER, then of the folders below it, each of
// which gets a Folder of its own in FOLDERS.
void check_folder(const std::string &folder, std::vector<Folder> &folders)
{
	DIR *directory = opendir(folder.c_str());
	if (directory == nullptr) {
		printf("%s: cannot be read: %s\n", shown(folder).c_str(), strerror(errno));
		worst(2);
		return;
	}
	std::vector<std::string> names;
	// readdir's null is the end only where errno stays 0: a folder read in
	// part is no empty folder.
	for (;;) {
		errno = 0;
		const dirent *entry = readdir(directory);
		if (entry == nullptr)
			break;
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	if (errno != 0) {
		printf("%s: cannot be read: %s\n", shown(folder).c_str(), strerror(errno));
		closedir(directory);
		worst(2);
		return;
	}
	closedir(directory);
	std::sort(names.begin(), names.end());
	Folder here{folder, {}};
	std::vector<std::string> below;
	for (const std::string &name : names) {
		const std::string path = folder + "/" + name;
		struct stat status;
		if (lstat(path.c_str(), &status) != 0) {
			printf("%s: cannot be looked at: %s\n", shown(path).c_str(), strerror(errno));
			worst(2);
			continue;
		}
		if (S_ISDIR(status.st_mode)) {
			below.push_back(path);
			continue;
		}
		if (name.find(".so") == std::string::npos)
			continue;
		// A link to a file the folder has under another name is that file.
		if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0) {
			printf("%s: cannot be read: %s\n", shown(path).c_str(), strerror(errno));
			worst(2);
			continue;
		}
		const auto same =
			std::find_if(here.members.begin(), here.members.end(), [&](const Member &member) {
				return member.device == status.st_dev && member.inode == status.st_ino;
			});
		if (same != here.members.end()) {
			printf("%s: the same file as %s\n", shown(path).c_str(),
			       shown(same->names.front()).c_str());
			same->names.push_back(name);
			continue;
		}
		Member member{{name}, status.st_dev, status.st_ino, {}, {}};
		if (check_file(path, true, &member.facts, &member.verdict))
			here.members.push_back(member);
	}
	if (!here.members.empty())
		folders.push_back(here);
	for (const std::string &path : below)
		check_folder(path, folders);
}

// Whether a build can take NAME into its list (CMakeLists.txt holds them to
// the same).
bool buildable(const std::string &name)
{
	if (name.empty() || name == "." || name == "..")
		return false;
	for (const char c : name)
		if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '+' && c != '-')
			return false;
	return true;
}

// The name vernudge is to open a file by: the one libraries load it by,
// else its own soname, else its first name.
const std::string &name_to_rewrite(const Member &member, const std::set<std::string> &loaded_names)
{
	for (const std::string &name : member.names)
		if (loaded_names.count(name) != 0)
			return name;
	for (const std::string &name : member.names)
		if (name == member.facts.soname)
			return name;
	return member.names.front();
}

// What to build vernudge for, and what to carry along, for each folder:
// vernudge opens the names of the folder it runs in.
void summarise(const std::string &top, const std::vector<Folder> &folders)
{
	std::set<std::string> loaded_names;
	for (const Folder &folder : folders)
		for (const Member &member : folder.members)
			loaded_names.insert(member.facts.needed.begin(), member.facts.needed.end());
	// Whether a library needs the rewrite, and whether one is on a list.
	bool any_needs = false, any = false;
	for (const Folder &folder : folders) {
		std::set<std::string> present, rewritten;
		std::vector<std::string> list;
		for (const Member &member : folder.members) {
			present.insert(member.names.begin(), member.names.end());
			const std::string &name = name_to_rewrite(member, loaded_names);
			if (!member.verdict.needs_rewrite || is_glibc_library(name))
				continue;
			any_needs = true;
			if (!buildable(name)) {
				printf("%s/%s: a name vernudge cannot be built for (only letters, digits and "
				       ". _ + -): "
				       "left off the list; rename it to rewrite it\n",
				       shown(folder.path).c_str(), shown(name).c_str());
				continue;
			}
			list.push_back(name);
			rewritten.insert(member.names.begin(), member.names.end());
		}
		if (list.empty())
			continue;
		any = true;
		std::sort(list.begin(), list.end());
		std::set<std::string> carried, missing;
		for (const Member &member : folder.members) {
			if (rewritten.count(member.names.front()) == 0)
				continue;
			for (const std::string &needed : member.facts.needed) {
				if (rewritten.count(needed) != 0 || is_glibc_library(needed))
					continue;
				(present.count(needed) != 0 ? carried : missing).insert(needed);
			}
		}
		std::string value;
		for (const std::string &name : list)
			value += (value.empty() ? "" : ";") + name;
		const std::string escaped = shown(folder.path);
		const char *path = escaped.c_str();
		printf("%s: build vernudge for VERNUDGE_LIBRARIES=\"%s\"\n", path, value.c_str());
		std::string carry, absent;
		for (const std::string &name : carried)
			carry += " " + shown(name);
		for (const std::string &name : missing)
			absent += " " + shown(name);
		if (!carry.empty())
			printf("%s: carry along unchanged:%s\n", path, carry.c_str());
		if (!absent.empty())
			printf("%s: needed but not in the folder:%s\n", path, absent.c_str());
	}
	if (folders.empty())
		printf("%s: no library in it or below\n", shown(top).c_str());
	else if (!any_needs)
		printf("%s: no library in it or below needs the rewrite\n", shown(top).c_str());
	else if (!any)
		printf("%s: no library that needs the rewrite has a name vernudge can be built for\n",
		       shown(top).c_str());
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: vernudge-check LIBRARY|FOLDER...\n");
		return 2;
	}
	for (int n = 1; n < argc; ++n) {
		std::string path = argv[n];
		while (path.size() > 1 && path.back() == '/')
			path.pop_back();
		struct stat status;
		if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
			std::vector<Folder> folders;
			check_folder(path, folders);
			summarise(path, folders);
		} else {
			check_file(path, false, nullptr, nullptr);
		}
	}
	// The report is the check's whole answer: one that was lost is no success.
	// A write that failed earlier leaves only stdio's error flag: its
	// errno is long gone.
	if (fflush(stdout) != 0) {
		perror("vernudge-check: error writing the report");
		return 2;
	}
	if (ferror(stdout)) {
		fprintf(stderr,
			"vernudge-check: error writing the report: part of it could not be written\n");
		return 2;
	}
	return exit_status;
}
