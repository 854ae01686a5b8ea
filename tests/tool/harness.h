// Runs the built programs as a user would: in a scratch folder of their own,
// with captured standard output and error, natively or under qemu-i386 as the
// build found (VERNUDGE_EMULATOR).
#ifndef VERNUDGE_HARNESS_H
#define VERNUDGE_HARNESS_H

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

struct RunOptions {
	std::vector<std::string> args;
	bool stdin_is_pipe = false; // otherwise /dev/null
	bool limit_memory = false;  // about 300 MB of address space
	bool merge_streams = false; // standard error into the standard output file
	mode_t umask_bits = 022;
	std::string cpu; // a processor for qemu-i386 to emulate; empty: the machine's own
	std::vector<std::string> emulator_args; // more for qemu-i386, where it runs the program
	bool stdout_closed = false;
	std::string stdout_file;              // standard output to this file instead of a capture
	std::string stderr_file;              // standard error to this file instead of a capture
	bool stderr_appends = false;          // ... opened to append, as 2>> does
	uint64_t file_size_limit = 0;         // RLIMIT_FSIZE, as ulimit -f sets it; 0: none
	size_t fail_writes_from = 0;          // a write of this many bytes or more fails; 0: none
	size_t fail_writes_upto = UINT32_MAX; // ... and of no more than this many
	int fail_writes_with = EIO;           // ... with this error
	std::vector<std::string> env;         // NAME=VALUE for the program, not for qemu-i386 running it
	std::vector<std::string> wrappers;    // i386 programs that start the program: WRAPPER... PROGRAM
};

// Exited with `code`: not killed by a signal, not stopped for taking too long.
#define EXPECT_EXIT_STATUS(result, code)                                                                     \
	EXPECT_TRUE(!(result).timed_out && WIFEXITED((result).wait_status) &&                                \
		    WEXITSTATUS((result).wait_status) == (code))                                             \
		<< describe(result)

struct RunResult {
	int wait_status = 0;
	bool timed_out = false;
	std::string out;
	std::string err;
};

// A fresh folder under the system's temporary folder, removed afterwards.
class Scratch {
public:
	Scratch();
	~Scratch();
	Scratch(const Scratch &) = delete;
	Scratch &operator=(const Scratch &) = delete;
	const fs::path &work() const { return work_; }
	fs::path operator/(const std::string &name) const { return work_ / name; }

private:
	fs::path root_;
	fs::path work_;
};

RunResult run_program(const std::string &program, const Scratch &scratch, const RunOptions &options = {});

// Runs a host command to its end; returns its standard output, and its exit
// status through `status`.
std::string run_command(const std::vector<std::string> &argv, int *status);
// The same, for a command that must succeed: a test failure if it does not.
std::string command_output(const std::vector<std::string> &argv);

std::string read_file(const fs::path &path);
void write_file(const fs::path &path, const std::string &bytes);
// A test name from the program's file name and, if given, a case's description.
std::string test_name(const std::string &program, const std::string &case_name);

// What a wait status says, for failure messages.
std::string describe(const RunResult &result);

// The two programs, for the tests that run each.
inline const char *const programs[] = {VERNUDGE_PROGRAM, VERNUDGE_B_PROGRAM};

#endif
