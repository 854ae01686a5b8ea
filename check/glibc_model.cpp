/*
 * Answers which of seven fixed glibc builds define a given version or symbol, as a bit mask in
 * which bit N stands for glibc_builds[N]. Lookups binary-search two constant tables, so their
 * answers hold only while tables_sorted() is true. Other functions turn a release or a threads
 * kind into such a mask, which callers can intersect with a lookup's result, and builds_text puts
 * a mask into words.
 */
#include "glibc_model.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The strings are borrowed: a search key points into its caller's std::string and must not outlive
// the call.
struct DefinedVersion {
	const char *file, *version;
	BuildSet builds;
};

struct DefinedSymbol {
	const char *file, *version, *name;
	BuildSet builds;
};

#include "glibc_tables.inc"

// The libraries the builds keep, which the tables describe.
const char *const modelled_files[] = {"ld-linux.so.2", "libc.so.6", "libpthread.so.0",
				      "librt.so.1",    "libm.so.6", "libdl.so.2"};

// Byte order, not numeric order: "GLIBC_2.10" comes before "GLIBC_2.2", and the tables must be
// sorted the same way.
int compare(const char *a, const char *b)
{
	return strcmp(a, b);
}

bool version_before(const DefinedVersion &a, const DefinedVersion &b)
{
	const int file = compare(a.file, b.file);
	return file != 0 ? file < 0 : compare(a.version, b.version) < 0;
}

bool symbol_before(const DefinedSymbol &a, const DefinedSymbol &b)
{
	int order = compare(a.file, b.file);
	if (order == 0)
		order = compare(a.version, b.version);
	if (order == 0)
		order = compare(a.name, b.name);
	return order < 0;
}

const char *threads_text(Threads threads)
{
	switch (threads) {
	case Threads::nptl: return "NPTL";
	case Threads::linuxthreads_tls: return "LinuxThreads built with TLS";
	case Threads::linuxthreads: break;
	}
	return "LinuxThreads without TLS";
}

// "2.3.2, 2.3.4 and 2.3.6"
std::string releases_text(const std::vector<std::string> &releases)
{
	std::string text;
	for (size_t n = 0; n < releases.size(); ++n)
		text += (n == 0 ? "" : n + 1 == releases.size() ? " and " : ", ") + releases[n];
	return text;
}

// The releases of the builds in BUILDS that have one of THREADS.
std::vector<std::string> releases_with(BuildSet builds, std::initializer_list<Threads> threads)
{
	// Releases come out in glibc_builds order, each once: builds 4 and 5 are both 2.3.6 and give
	// one entry when both match.
	std::vector<std::string> releases;
	for (unsigned n = 0; n < std::size(glibc_builds); ++n)
		if ((builds & 1u << n) != 0 &&
		    std::find(threads.begin(), threads.end(), glibc_builds[n].threads) != threads.end() &&
		    std::find(releases.begin(), releases.end(), glibc_builds[n].release) == releases.end())
			releases.push_back(glibc_builds[n].release);
	return releases;
}

} // namespace

// An element's position is its bit number, so reordering changes what existing masks mean.
// Releases must also ascend, since next_release takes the first later one it meets.
const GlibcBuild glibc_builds[7] = {
	{"2.3.2", Threads::nptl},
	{"2.3.4", Threads::nptl},
	{"2.3.4", Threads::linuxthreads_tls},
	{"2.3.6", Threads::nptl},
	{"2.3.6", Threads::linuxthreads_tls},
	{"2.3.6", Threads::linuxthreads},
	{"2.4", Threads::nptl},
};
static_assert(every_build == (1u << std::size(glibc_builds)) - 1, "a bit for each build");

BuildSet builds_without_tls()
{
	BuildSet builds = 0;
	for (unsigned n = 0; n < std::size(glibc_builds); ++n)
		if (glibc_builds[n].threads == Threads::linuxthreads)
			builds |= 1u << n;
	return builds;
}

BuildSet builds_from(const Release &release)
{
	BuildSet builds = 0;
	for (unsigned n = 0; n < std::size(glibc_builds); ++n)
		if (release_of(glibc_builds[n].release) >= release)
			builds |= 1u << n;
	return builds;
}

// BUILD is a bit number, not a mask, and must be below 7; it is not checked.
Release release_of_build(unsigned build)
{
	return release_of(glibc_builds[build].release);
}

Release next_release(const Release &release)
{
	for (const GlibcBuild &build : glibc_builds)
		if (release_of(build.release) > release)
			return release_of(build.release);
	// No build is later, so one more component makes a release that compares just above: 2.4 gives
	// 2.4.1.
	Release past = release;
	past.push_back(1);
	return past;
}

// Tells apart the two reasons a lookup gives 0: a file outside the model, or a name that no build
// defines.
bool modelled(const std::string &file)
{
	return std::find(std::begin(modelled_files), std::end(modelled_files), file) !=
	       std::end(modelled_files);
}

BuildSet defining_version(const std::string &file, const std::string &version)
{
	const DefinedVersion key{file.c_str(), version.c_str(), 0};
	const auto found =
		std::lower_bound(std::begin(glibc_versions), std::end(glibc_versions), key, version_before);
	// lower_bound gives the first row not before the key; it is a match only if the key is not
	// before it either.
	return found != std::end(glibc_versions) && !version_before(key, *found) ? found->builds : 0;
}

BuildSet defining_symbol(const std::string &file, const std::string &version, const std::string &name)
{
	const DefinedSymbol key{file.c_str(), version.c_str(), name.c_str(), 0};
	const auto found =
		std::lower_bound(std::begin(glibc_symbols), std::end(glibc_symbols), key, symbol_before);
	return found != std::end(glibc_symbols) && !symbol_before(key, *found) ? found->builds : 0;
}

std::string builds_text(BuildSet builds)
{
	std::vector<std::string> groups;
	const auto add = [&](const std::vector<std::string> &releases, const char *threads) {
		if (!releases.empty())
			groups.push_back("glibc " + releases_text(releases) + " with " + threads);
	};
	add(releases_with(builds, {Threads::nptl}), threads_text(Threads::nptl));
	// Both kinds of LinuxThreads at each release named are "LinuxThreads".
	const auto linuxthreads = releases_with(builds, {Threads::linuxthreads_tls, Threads::linuxthreads});
	// NAMED holds each LinuxThreads build of the releases found. Bits 2 and 4 find 2.3.4 and
	// 2.3.6, so NAMED is bits 2, 4 and 5; bit 5 is missing from BUILDS, and the kinds are spelled
	// out. Bit 2 alone finds 2.3.4, whose only such build it is, and plain "LinuxThreads" will do.
	BuildSet named = 0;
	for (unsigned n = 0; n < std::size(glibc_builds); ++n)
		if (glibc_builds[n].threads != Threads::nptl &&
		    std::find(linuxthreads.begin(), linuxthreads.end(), glibc_builds[n].release) !=
			    linuxthreads.end())
			named |= 1u << n;
	if ((builds & named) == named) {
		add(linuxthreads, "LinuxThreads");
	} else {
		add(releases_with(builds, {Threads::linuxthreads_tls}),
		    threads_text(Threads::linuxthreads_tls));
		add(releases_with(builds, {Threads::linuxthreads}), threads_text(Threads::linuxthreads));
	}
	std::string text;
	for (const std::string &group : groups)
		text += (text.empty() ? "" : " and on ") + group;
	return text;
}

bool tables_sorted()
{
	return std::is_sorted(std::begin(glibc_versions), std::end(glibc_versions), version_before) &&
	       std::is_sorted(std::begin(glibc_symbols), std::end(glibc_symbols), symbol_before) &&
	       std::adjacent_find(std::begin(glibc_symbols), std::end(glibc_symbols),
				  [](const DefinedSymbol &a, const DefinedSymbol &b) {
					  // In sorted rows, a neighbour not before the next equals it, so this finds a
					  // symbol listed twice, of which a lookup would see only the first row's
					  // builds.
					  return !symbol_before(a, b);
				  }) == std::end(glibc_symbols);
}
