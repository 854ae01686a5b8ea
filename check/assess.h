// The check's judgement: what a library's facts mean on a glibc 2.3 system,
// and, for the libraries of a tree, what to build vernudge for and what to
// carry along. Nothing here prints or touches a file.
#ifndef VERNUDGE_ASSESS_H
#define VERNUDGE_ASSESS_H

#include "elf_reader.h"
#include "glibc_model.h"
#include "policy.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

struct Assessment {
	enum class Rewrite {
		needed,
		done,
		none,
	};
	Rewrite rewrite = Rewrite::none;
	// The functions it binds at glibc 2.4 (rewritten: at GLIBC_2.3, of
	// those the compatibility library supplies), sorted, once each.
	std::vector<std::string> at_2_4;
	// Those of them that neither the compatibility library nor glibc 2.3
	// supplies.
	std::set<std::string> unsupplied;
	// The C++ runtime it needs, where systems with glibc 2.3 have it or its
	// folder carries it.
	std::string runtime;
	// What the runtime its folder carries needs itself.
	std::vector<std::string> carried;
	// Other libraries' versions it needs: "NSS_3.4, NSS_3.5" by library.
	std::map<std::string, std::string> others;
	// Why it cannot load on glibc 2.3, in order; none where it can.
	std::vector<std::string> reasons;
	// Why some builds of glibc refuse it, in order, with those builds.
	std::vector<std::pair<std::string, BuildSet>> refusals;
	// What it needs of the program that loads it on some builds: those
	// builds load it only in a program that loads HOME before libc.so.6,
	// which has there what today's libc.so.6 holds.
	struct Condition {
		std::string why, home;
		BuildSet builds;
	};
	std::vector<Condition> conditions;
	// The builds that load it, with the compatibility library preloaded
	// where it needs that.
	BuildSet loads = every_build;
	// The GLIBC_PRIVATE symbols it binds: glibc's own, which a release
	// after the last build may lack.
	std::vector<std::string> private_symbols;
	// Where it can: the oldest glibc it loads on, and the newest it is
	// known to, where it is not "or later".
	Release oldest, newest;
	// The oldest release its versions allow: the builds before it refuse
	// it for want of them, which the versions say.
	Release from_versions;
	// Whether it, or the runtime its folder carries, binds what only the
	// compatibility library supplies on glibc 2.3.
	bool needs_compatibility_library = false;
	// Where it can: whether glibc 2.3.2 may abort its stack-protected
	// functions falsely when a thread ends.
	bool false_stack_aborts = false;
	// Whether it has code built with the stack protector, which reads its
	// guard through %gs; and whether it, or a library it loads from its
	// folder, loads libpthread.so.0, with which LinuxThreads without TLS
	// sets %gs up.
	bool stack_protected = false, loads_libpthread = false;
	// Where it, or the runtime its folder carries, needs a glibc built with
	// thread-local storage: "uses thread-local storage", or "the F its
	// folder carries uses thread-local storage"; else empty.
	std::string thread_local_storage;

	bool can_load() const { return reasons.empty() && (loads & builds_of_2_3) != 0; }
};

// A neighbour of a library in its folder, which the loader finds there.
struct Neighbour {
	const LibraryFacts *facts;
	// None while it is being judged: a loop of needs.
	const Assessment *assessment;
};

// The neighbour of the name a library needs; none where its folder has no
// such file.
using Neighbours = std::function<std::optional<Neighbour>(const std::string &name)>;

// The C++ runtime a folder carries beside its libraries (libstdc++.so.6,
// libgcc_s.so.1), by file name: the loader finds them there through
// LD_LIBRARY_PATH, in place of the old system's own.
using CarriedRuntime = std::map<std::string, LibraryFacts>;

Assessment assess(const LibraryFacts &facts, const CarriedRuntime &carries = {},
		  const Neighbours &neighbours = {});

// Whether FACTS are one of glibc's own files, known by what they are: a
// library that defines glibc's versions, a gconv module, or one whose own
// name (its soname) is one of glibc's.
bool is_glibc_own(const LibraryFacts &facts);

// A file of a folder, under each of its names there (links).
struct Member {
	std::vector<std::string> names;
	dev_t device;
	ino_t inode;
	LibraryFacts facts;
	Assessment assessment;
	bool glibc_own = false;
};

// The libraries of one folder, which vernudge, run there, can rewrite.
struct Folder {
	std::string path;
	std::vector<Member> members;
};

// What to do for one folder.
struct FolderAdvice {
	std::string path;
	// Names of libraries that need the rewrite but that no build can take.
	std::vector<std::string> unbuildable;
	// The names to build vernudge for, sorted; none where nothing there
	// can be rewritten.
	std::vector<std::string> build_for;
	// The libraries those need: in the folder, to carry along; or not.
	std::set<std::string> carry, missing;
};

struct TreeAdvice {
	std::vector<FolderAdvice> folders;
	bool any_needs_rewrite = false, any_buildable = false;
};

TreeAdvice advise(const std::vector<Folder> &folders);

#endif
