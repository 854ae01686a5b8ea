// What the check knows of glibc 2.3, of GCC's C++ runtimes and of the
// compatibility library: the tables its verdicts rest on.
#ifndef VERNUDGE_POLICY_H
#define VERNUDGE_POLICY_H

#include <string>
#include <vector>

// A release number, "4.1.1" as {4, 1, 1}, compared number by number.
using Release = std::vector<int>;

Release release_of(const char *text);
std::string release_text(const Release &release);

// glibc

// The one name the rewrite turns into GLIBC_2.3, exactly as vernudge finds
// it, and that name.
extern const std::string glibc_2_4_name, glibc_2_3_name;

// The names of the libraries glibc itself is made of, which the old machine
// has: sonames, as a library's needs name them.
bool is_glibc_library(const std::string &name);

// The release of glibc 2.3.x or older that first defined VERSION; empty for
// any other name.
Release old_release(const std::string &version);

// Whether VERSION, not one glibc 2.3 defines, names a later glibc.
bool names_a_later_glibc(const std::string &version);

// Whether glibc 2.3's i386 loader applies relocations of TYPE.
bool old_loader_applies(unsigned type);

// GCC's C++ runtime

bool is_runtime(const std::string &file);

// The GCC release that first had VERSION of the C++ runtime; empty where
// the table does not know it.
Release gcc_of(const std::string &version);

// A system that shipped glibc 2.3, with the GCC release of its C++ runtime.
struct EraSystem {
	const char *name, *gcc;
};

// Those whose runtime is GCC's GCC or later, oldest first.
std::vector<std::string> systems_with_runtime(const Release &gcc);

// The last of them, whose runtime is the newest any had.
const EraSystem &last_era_system();

// The compatibility library

// Whether the compatibility library supplies FUNCTION.
bool supplied(const std::string &function);

#endif
