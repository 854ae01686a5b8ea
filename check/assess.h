// The check's judgement: what a library's facts mean on a glibc 2.3 system,
// and, for the libraries of a tree, what to build vernudge for and what to
// carry along. Nothing here prints or touches a file.
#ifndef VERNUDGE_ASSESS_H
#define VERNUDGE_ASSESS_H

#include "elf_reader.h"
#include "policy.h"

#include <map>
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
	// The C++ runtime it needs, where systems with glibc 2.3 have it or its
	// folder carries it.
	std::string runtime;
	// What the runtime its folder carries needs itself.
	std::vector<std::string> carried;
	// Other libraries' versions it needs: "NSS_3.4, NSS_3.5" by library.
	std::map<std::string, std::string> others;
	// Why it cannot load on glibc 2.3, in order; none where it can.
	std::vector<std::string> reasons;
	// Where it can: the oldest glibc it loads on.
	Release oldest;
	// Whether it, or the runtime its folder carries, binds what only the
	// compatibility library supplies on glibc 2.3.
	bool needs_compatibility_library = false;
	// Where it can: whether glibc 2.3.2 may abort its stack-protected
	// functions falsely when a thread ends.
	bool false_stack_aborts = false;
	// Where it, or the runtime its folder carries, needs a glibc built with
	// thread-local storage: "uses thread-local storage", or "the F its
	// folder carries uses thread-local storage"; else empty.
	std::string thread_local_storage;

	bool can_load() const { return reasons.empty(); }
};

// The C++ runtime a folder carries beside its libraries (libstdc++.so.6,
// libgcc_s.so.1), by file name: the loader finds them there through
// LD_LIBRARY_PATH, in place of the old system's own.
using CarriedRuntime = std::map<std::string, LibraryFacts>;

Assessment assess(const LibraryFacts &facts, const CarriedRuntime &carries = {});

// A file of a folder, under each of its names there (links).
struct Member {
	std::vector<std::string> names;
	dev_t device;
	ino_t inode;
	LibraryFacts facts;
	Assessment assessment;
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
