// Usage: vernudge-check [--help | --version] [--] LIBRARY|PROGRAM|FOLDER...
// Says of each i386 library, before anything is carried over, whether it
// needs vernudge's rewrite, whether it can then load on a glibc 2.3 with the
// compatibility library preloaded (and the oldest 2.3.x it needs), every
// reason it cannot, the functions it binds at GLIBC_2.4, and the C++ runtime
// and other libraries' versions it needs. Folders are searched for i386 ELF
// files a loader loads or starts; for each folder it also says which names to build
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

const char usage[] = "usage: vernudge-check [--] LIBRARY|PROGRAM|FOLDER...\n";

const char help[] =
	"Says of each i386 library or program, and of each one in a folder and the\n"
	"folders below it, whether it needs vernudge's rewrite and whether it can then\n"
	"load on glibc 2.3, on which builds and kinds of thread library, and why not;\n"
	"for each folder, the names to build vernudge for and the neighbours to carry.\n"
	"\n"
	"  --help     print this and exit\n"
	"  --version  print the version and exit\n"
	"  --         take every argument after it as a file, even one that begins with -\n"
	"\n"
	"Exit status: 0 when every library can load, 1 when one cannot, 2 when a file\n"
	"could not be read, or on wrong use. See vernudge-check(1).\n";

} // namespace

int main(int argc, char **argv)
{
	int first = 1;
	for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; ++first) {
		const std::string option = argv[first];
		if (option == "--") {
			++first;
			break;
		}
		if (option == "--help") {
			fputs(usage, stdout);
			fputs(help, stdout);
			return fflush(stdout) == 0 ? 0 : usage_status;
		}
		if (option == "--version") {
			puts("vernudge-check " VERNUDGE_VERSION);
			return fflush(stdout) == 0 ? 0 : usage_status;
		}
		fprintf(stderr, "vernudge-check: unknown option %s\n%s", argv[first], usage);
		return usage_status;
	}
	if (first >= argc) {
		fputs(usage, stderr);
		return usage_status;
	}
	ExitStatus status = ExitStatus::every_library_loads;
	for (int n = first; n < argc; ++n) {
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
