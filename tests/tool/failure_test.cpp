// Every failure the tool can meet, set up for real in a scratch folder: one
// clear line on standard error, exit status 1 and no signal, inputs intact,
// earlier outputs complete, later ones untouched.
#include "expected_report.h"
#include "harness.h"
#include "reference.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Library 3 is the one that fails; 1 and 2 come before it, 4 to 8 after.
const size_t failing = 2;
const std::string good_input = id + magic;
const std::string good_output = id_replacement + magic;
const std::string old_output = "an output from an earlier run";

// Where the report stops; any: past the failing library's opening lines.
enum class StopsAfter { reading, size, writing, any };

struct FailureCase {
	const char *name;
	std::function<void(const Scratch &, RunOptions &)> set_up; // throws when it cannot
	std::string message; // the whole line on standard error; empty: any "error ..." line
	StopsAfter stops_after;
	const char *needs = nullptr; // a file of the machine's without which the case cannot be set up
};

std::ostream &operator<<(std::ostream &out, const FailureCase &c)
{
	return out << c.name;
}

const fs::path input = library_names[failing];
const fs::path output = "patched." + library_names[failing];

void sparse_input(const Scratch &scratch, uintmax_t size)
{
	fs::resize_file(scratch / input, size);
}

// Makes `name` a symbolic link to `target`, in place of any file of that name.
void linked(const Scratch &scratch, const fs::path &name, const fs::path &target)
{
	fs::remove(scratch / name);
	fs::create_symlink(target, scratch / name);
}

// The filesystem calls used here throw on failure; these report a false.
void must(bool done, const char *what)
{
	if (!done)
		throw std::runtime_error(std::string("cannot set the case up: ") + what);
}

const char sysfs_file[] = "/sys/kernel/mm/transparent_hugepage/enabled";

const FailureCase failure_cases[] = {
	{"missing input",
	 [](const Scratch &s, RunOptions &) { must(fs::remove(s / input), "remove the input"); },
	 "error opening file for reading: No such file or directory", StopsAfter::reading},
	{"input of 2 GiB", [](const Scratch &s, RunOptions &) { sparse_input(s, 2ull << 30); },
	 "error opening file for reading: Value too large for defined data type", StopsAfter::reading},
	{"input that cannot seek",
	 [](const Scratch &s, RunOptions &options) {
		 options.stdin_is_pipe = true;
		 linked(s, input, "/proc/self/fd/0");
	 },
	 "error seeking end of file: Illegal seek", StopsAfter::reading},
	{"input that is a directory",
	 [](const Scratch &s, RunOptions &) {
		 must(fs::remove(s / input), "remove the input");
		 must(fs::create_directory(s / input), "make a directory of the input's name");
	 },
	 "error opening file for reading: Is a directory", StopsAfter::reading},
	{"input shorter than its size", [](const Scratch &s, RunOptions &) { linked(s, input, sysfs_file); },
	 "error reading chunk: unexpected end of file", StopsAfter::size, sysfs_file},
	{"no memory for the image",
	 [](const Scratch &s, RunOptions &options) {
		 options.limit_memory = true;
		 sparse_input(s, 1ull << 30);
	 },
	 "error allocating memory: Cannot allocate memory", StopsAfter::size},
	{"disk full",
	 [](const Scratch &s, RunOptions &options) {
		 // A size of its own, for the output's one write of the whole image
		 // to fail alone: the earlier outputs' and the report's differ.
		 const std::string larger = good_input + std::string(16, '\0');
		 write_file(s / input, larger);
		 options.fail_writes_from = options.fail_writes_upto = larger.size();
		 options.fail_writes_with = ENOSPC;
	 },
	 "error writing chunk: No space left on device", StopsAfter::any},
	// ulimit -f: the write past the limit fails, and says so, where the
	// signal it raises would kill the run without a word.
	{"output past the file-size limit",
	 [](const Scratch &s, RunOptions &options) {
		 write_file(s / input, good_input + std::string(256 * 1024, '\0'));
		 options.file_size_limit = 128 * 1024;
	 },
	 "error writing chunk: File too large", StopsAfter::any},
	{"output that is a directory",
	 [](const Scratch &s, RunOptions &) {
		 must(fs::create_directory(s / output), "make a directory of the output's name");
	 },
	 "error opening file for writing: Is a directory", StopsAfter::writing},
	{"output that is a symbolic link to the input",
	 [](const Scratch &s, RunOptions &) { linked(s, output, input); },
	 "error opening file for writing: Too many levels of symbolic links", StopsAfter::writing},
	{"output that is a hard link to the input",
	 [](const Scratch &s, RunOptions &) { fs::create_hard_link(s / input, s / output); },
	 "error opening file for writing: Invalid argument", StopsAfter::writing},
	{"output that is a symbolic link to a later input",
	 [](const Scratch &s, RunOptions &) { linked(s, output, library_names.back()); },
	 "error opening file for writing: Too many levels of symbolic links", StopsAfter::writing},
	{"output that is a hard link to a later input",
	 [](const Scratch &s, RunOptions &) { fs::create_hard_link(s / library_names.back(), s / output); },
	 "error opening file for writing: Invalid argument", StopsAfter::writing},
	{"output that is a symbolic link to an earlier input",
	 [](const Scratch &s, RunOptions &) { linked(s, output, library_names.front()); },
	 "error opening file for writing: Too many levels of symbolic links", StopsAfter::writing},
	// Links among the outputs, as a deduplicating backup leaves them: each
	// would get the last image written through it.
	{"output that is a hard link to a later output",
	 [](const Scratch &s, RunOptions &) {
		 fs::create_hard_link(s / ("patched." + library_names[failing + 1]), s / output);
	 },
	 "error opening file for writing: Invalid argument", StopsAfter::writing},
	{"output that is a symbolic link to a later output",
	 [](const Scratch &s, RunOptions &) { linked(s, output, "patched." + library_names[failing + 1]); },
	 "error opening file for writing: Too many levels of symbolic links", StopsAfter::writing},
	// A link planted to a file of the planter's choosing, which would be made.
	{"output that is a symbolic link to a new file",
	 [](const Scratch &s, RunOptions &) { linked(s, output, "chosen-by-another"); },
	 "error opening file for writing: Too many levels of symbolic links", StopsAfter::writing},
	// FIFOs answer at once, never waited on.
	{"input that is a FIFO",
	 [](const Scratch &s, RunOptions &) {
		 must(fs::remove(s / input), "remove the input");
		 must(mkfifo((s / input).c_str(), 0600) == 0, "make a FIFO");
	 },
	 "error seeking end of file: Illegal seek", StopsAfter::reading},
	{"output that is a FIFO with no reader",
	 [](const Scratch &s, RunOptions &) { must(mkfifo((s / output).c_str(), 0600) == 0, "make a FIFO"); },
	 "error opening file for writing: No such device or address", StopsAfter::writing},
	{"input that is a device", [](const Scratch &s, RunOptions &) { linked(s, input, "/dev/zero"); },
	 "error seeking end of file: Illegal seek", StopsAfter::reading, "/dev/zero"},
};

class Failures : public ::testing::TestWithParam<std::tuple<const char *, FailureCase>> {};

TEST_P(Failures, StopTheRunCleanly)
{
	const auto &[program, c] = GetParam();
	Scratch scratch;
	for (const std::string &name : library_names)
		write_file(scratch / name, good_input);
	write_file(scratch / ("patched." + library_names[failing + 1]), old_output);
	const auto old_time = fs::last_write_time(scratch / ("patched." + library_names[failing + 1]));
	if (c.needs != nullptr && !fs::exists(c.needs))
		GTEST_SKIP() << "skipped: this machine has no " << c.needs << " to set up \"" << c.name
			     << "\" with";
	RunOptions options;
	c.set_up(scratch, options);
	std::set<fs::path> names_before;
	for (const auto &entry : fs::directory_iterator(scratch.work()))
		names_before.insert(entry.path().filename());
	// Sparse inputs of gigabytes are compared by size and time, not read.
	const bool failing_input_is_file = fs::is_regular_file(fs::symlink_status(scratch / input));
	const bool failing_input_is_small =
		failing_input_is_file && fs::file_size(scratch / input) < (1 << 20);
	const std::string failing_input = failing_input_is_small ? read_file(scratch / input) : "";
	const auto failing_input_size = failing_input_is_file ? fs::file_size(scratch / input) : 0;
	const auto failing_input_time =
		failing_input_is_file ? fs::last_write_time(scratch / input) : old_time;

	const RunResult result = run_program(program, scratch, options);

	EXPECT_EXIT_STATUS(result, 1);
	if (c.message.empty())
		EXPECT_TRUE(result.err.rfind("error ", 0) == 0 &&
			    result.err.find('\n') == result.err.size() - 1)
			<< result.err;
	else
		EXPECT_EQ(result.err, c.message + "\n");

	std::string report;
	for (size_t n = 0; n < failing; ++n)
		report += report_for(library_names[n], good_input.size(), {}, {0});
	const std::string opening = report_opening + "reading " + input.string() + "\n";
	switch (c.stops_after) {
	case StopsAfter::reading: EXPECT_EQ(result.out, report + opening); break;
	case StopsAfter::size: {
		const auto size = fs::file_size(scratch / input);
		EXPECT_EQ(result.out,
			  report + opening + input.string() + " size: " + std::to_string(size) + "\n");
		break;
	}
	case StopsAfter::writing:
		EXPECT_EQ(result.out, report + report_for(input, good_input.size(), {}, {0}));
		break;
	case StopsAfter::any: EXPECT_EQ(result.out.rfind(report + opening, 0), 0u) << result.out; break;
	}

	for (size_t n = 0; n < library_names.size(); ++n) {
		const std::string name = library_names[n];
		if (n != failing)
			EXPECT_EQ(read_file(scratch / name), good_input) << name;
		if (n < failing)
			EXPECT_EQ(read_file(scratch / ("patched." + name)), good_output) << name;
		if (n > failing + 1)
			EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / ("patched." + name)))) << name;
	}
	EXPECT_EQ(read_file(scratch / ("patched." + library_names[failing + 1])), old_output);
	EXPECT_EQ(fs::last_write_time(scratch / ("patched." + library_names[failing + 1])), old_time);
	if (failing_input_is_small)
		EXPECT_EQ(read_file(scratch / input), failing_input);
	if (failing_input_is_file) {
		EXPECT_EQ(fs::file_size(scratch / input), failing_input_size);
		EXPECT_EQ(fs::last_write_time(scratch / input), failing_input_time);
	}
	if (c.stops_after == StopsAfter::reading || c.stops_after == StopsAfter::size)
		EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / output)));
	// Nothing made but the earlier outputs and the failing one.
	for (const auto &entry : fs::directory_iterator(scratch.work())) {
		const fs::path name = entry.path().filename();
		bool made_by_the_run = name == output;
		for (size_t n = 0; n < failing; ++n)
			made_by_the_run = made_by_the_run || name == "patched." + library_names[n];
		EXPECT_TRUE(names_before.count(name) != 0 || made_by_the_run) << name << " was made";
	}
}

// A report sent into one of the run's files would be overwritten by an
// image or write over one: refused before anything is written.
TEST(ReportInto, ALibraryOrAnOutput)
{
	for (const char *program : programs)
		for (const std::string &name :
		     {"patched." + library_names[failing], library_names[failing]}) {
			Scratch scratch;
			for (const std::string &library : library_names)
				write_file(scratch / library, good_input);
			if (name.rfind("patched.", 0) == 0)
				write_file(scratch / name, "");
			RunOptions options;
			options.stdout_file = (scratch / name).string();
			const RunResult result = run_program(program, scratch, options);
			EXPECT_EXIT_STATUS(result, 1);
			EXPECT_EQ(result.err, "error writing report: Invalid argument\n")
				<< program << " > " << name;
			for (const std::string &library : library_names) {
				EXPECT_EQ(read_file(scratch / library), good_input) << library;
				if ("patched." + library != name)
					EXPECT_FALSE(fs::exists(scratch / ("patched." + library))) << library;
			}
			if (name.rfind("patched.", 0) == 0)
				EXPECT_EQ(read_file(scratch / name), "") << program;
		}
}

// An error line sent into one of the run's files would write over an output
// or change an input: refused before anything is written, on standard output.
TEST(ErrorsInto, ALibraryOrAnOutput)
{
	for (const char *program : programs)
		for (const bool appends : {false, true})
			for (const std::string &name :
			     {"patched." + library_names[failing], library_names[failing]}) {
				Scratch scratch;
				for (const std::string &library : library_names)
					write_file(scratch / library, good_input);
				// A missing library, for an error line to be written.
				fs::remove(scratch / library_names.back());
				if (name.rfind("patched.", 0) == 0)
					write_file(scratch / name, old_output);
				RunOptions options;
				options.stderr_file = (scratch / name).string();
				options.stderr_appends = appends;
				const RunResult result = run_program(program, scratch, options);
				const std::string how = std::string(program) + (appends ? " 2>> " : " 2> ") + name;
				EXPECT_EXIT_STATUS(result, 1);
				EXPECT_EQ(result.out, "error writing errors: Invalid argument\n") << how;
				for (size_t n = 0; n + 1 < library_names.size(); ++n) {
					EXPECT_EQ(read_file(scratch / library_names[n]), good_input) << how;
					if ("patched." + library_names[n] != name)
						EXPECT_FALSE(fs::exists(scratch / ("patched." + library_names[n]))) << how;
				}
				if (name.rfind("patched.", 0) == 0)
					EXPECT_EQ(read_file(scratch / name), old_output) << how;
			}
}

// Standard output is buffered and the error line is not: where both go to
// one file, the line comes first, then the whole report, flushed at exit.
TEST(MergedStreams, KeepEveryReportLineOnFailure)
{
	std::string report;
	for (size_t n = 0; n < 7; ++n)
		report += report_for(library_names[n], good_input.size(), {}, {0});
	report += report_opening + "reading " + library_names.back() + "\n";
	for (const char *program : programs) {
		Scratch scratch;
		for (const std::string &name : library_names)
			write_file(scratch / name, good_input);
		fs::remove(scratch / "libnspr4.so");
		RunOptions options;
		options.merge_streams = true;
		const RunResult merged = run_program(program, scratch, options);
		EXPECT_EXIT_STATUS(merged, 1);
		EXPECT_EQ(merged.out, "error opening file for reading: No such file or directory\n" + report)
			<< program;
	}
}

INSTANTIATE_TEST_SUITE_P(Programs, Failures,
			 ::testing::Combine(::testing::ValuesIn(programs),
					    ::testing::ValuesIn(failure_cases)),
			 [](const auto &info) {
				 return test_name(std::get<0>(info.param), std::get<1>(info.param).name);
			 });

} // namespace
