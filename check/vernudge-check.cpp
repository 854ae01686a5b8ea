// Usage: vernudge-check LIBRARY|FOLDER...
// Says of each i386 library, before anything is carried over, whether it
// needs vernudge's rewrite, whether it can then load on a glibc 2.3 with the
// compatibility library preloaded (and the oldest 2.3.x it needs), every
// reason it cannot, the functions it binds at GLIBC_2.4, and the C++ runtime
// and other libraries' versions it needs. Folders are searched for files
// whose names hold ".so"; for each folder it also says which names to build
// vernudge for and which neighbours to carry along. Files are read piece by
// piece, regular files only. Exit status (ExitStatus): 0 when every library
// can load, 1 when one cannot, 2 when a file could not be read or looked
// at; a file there that is no library at all (a linker script) is named as
// such and changes none of that.
#include "walk.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace {

// Wrong use, as grave as a file it could not read.
const int usage_status = int(ExitStatus::a_file_unreadable);

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		fprintf(stderr, "usage: vernudge-check LIBRARY|FOLDER...\n");
		return usage_status;
	}
	ExitStatus status = ExitStatus::every_library_loads;
	for (int n = 1; n < argc; ++n) {
		std::string path = argv[n];
		while (path.size() > 1 && path.back() == '/')
			path.pop_back();
		struct stat info;
		const bool folder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
		status = worse(status, folder ? check_tree(path) : check_library(path));
	}
	// The report is the check's whole answer: one that was lost is no success.
	// A write that failed earlier leaves only stdio's error flag: its
	// errno is long gone.
	if (fflush(stdout) != 0) {
		perror("vernudge-check: error writing the report");
		return int(ExitStatus::a_file_unreadable);
	}
	if (ferror(stdout)) {
		fprintf(stderr,
			"vernudge-check: error writing the report: part of it could not be written\n");
		return int(ExitStatus::a_file_unreadable);
	}
	return int(status);
}
