// The old loaders as glibc's genuine builds are: which versions and symbols
// each of their libraries defines (check/glibc_tables.inc, made from the
// builds by check/glibc-tables). A need is judged against the library it
// names, on each build.
#ifndef VERNUDGE_GLIBC_MODEL_H
#define VERNUDGE_GLIBC_MODEL_H

#include "policy.h"

#include <string>

// A set of the builds below, a bit each.
using BuildSet = unsigned;

enum class Threads {
	nptl,
	linuxthreads_tls,
	linuxthreads,
};

struct GlibcBuild {
	const char *release;
	Threads threads;
};

// The builds, oldest first: the bits of a BuildSet, in the order the
// tables' masks give them.
extern const GlibcBuild glibc_builds[7];
constexpr BuildSet every_build = 0x7f;
// Those of glibc 2.3, which the check speaks of; 2.4 shows what "or later" holds.
constexpr BuildSet builds_of_2_3 = 0x3f;
// Without thread-local storage, which refuses a library that uses it.
BuildSet builds_without_tls();
// Those of RELEASE or later.
BuildSet builds_from(const Release &release);
Release release_of_build(unsigned build);
// The release of the first build after RELEASE; past every build, one
// that no build has.
Release next_release(const Release &release);

// Whether the model knows FILE (ld-linux.so.2, libc.so.6, libpthread.so.0,
// librt.so.1, libm.so.6, libdl.so.2).
bool modelled(const std::string &file);

// The builds whose FILE defines VERSION.
BuildSet defining_version(const std::string &file, const std::string &version);

// The builds whose FILE defines NAME at VERSION.
BuildSet defining_symbol(const std::string &file, const std::string &version, const std::string &name);

// BUILDS in words: "glibc 2.3.4 and 2.3.6 with LinuxThreads", groups joined
// by " and on ".
std::string builds_text(BuildSet builds);

// The tables in order, as the look-ups need them: false where not.
bool tables_sorted();

#endif
