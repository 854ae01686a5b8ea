// The check's reading of what it is given: a library by name, or every
// library of a folder and the folders below it. Each file or folder that
// cannot be read gets its line where it is met.
#ifndef VERNUDGE_WALK_H
#define VERNUDGE_WALK_H

#include <string>

// The check's exit status: the worst of what it met.
enum class ExitStatus {
	every_library_loads = 0,
	a_library_cannot_load = 1,
	a_file_unreadable = 2,
};

ExitStatus worse(ExitStatus a, ExitStatus b);

// Checks the library at PATH and prints its lines.
ExitStatus check_library(const std::string &path);

// Checks the libraries in TOP and below it, then prints what to build for
// and carry along in each folder.
ExitStatus check_tree(const std::string &top);

#endif
