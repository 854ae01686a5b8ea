// The patch run as a user meets it, against both programs: the report, the
// exit status and the bytes of every file in the folder.
#include "expected_report.h"
#include "harness.h"
#include "reference.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Joins the pieces by their lengths, so a NUL inside a test image survives only when it arrives as
// a std::string of its own. That is why callers write std::string(1, '\0'): a plain literal would
// be cut at its first NUL when it is converted.
std::string bytes(std::initializer_list<std::string> pieces)
{
	std::string all;
	for (const std::string &piece : pieces)
		all += piece;
	return all;
}

// What the folder holds, name by name.
std::map<std::string, std::string> folder(const Scratch &scratch)
{
	std::map<std::string, std::string> files;
	// The keys are bare file names, so comparing two of these maps catches a missing file, a
	// changed one and a stray one alike. Tests rely on this to show that a run created nothing
	// extra.
	for (const auto &entry : fs::directory_iterator(scratch.work()))
		files[entry.path().filename()] = read_file(entry.path());
	return files;
}

// Writes contents[n] under library_names[n]. The index is not checked, so contents needs at least
// as many entries as there are library names.
std::map<std::string, std::string> plant_libraries(const Scratch &scratch,
						   const std::vector<std::string> &contents)
{
	std::map<std::string, std::string> inputs;
	for (size_t n = 0; n < library_names.size(); ++n) {
		write_file(scratch / library_names[n], contents[n]);
		inputs[library_names[n]] = contents[n];
	}
	return inputs;
}

// The parameter is the path of the program under test, so each TEST_P below runs once for every
// entry of `programs`.
class PatchRun : public ::testing::TestWithParam<const char *> {
protected:
	std::string program() const { return GetParam(); }
};

// Eight libraries with every kind of content, and what the reference makes
// of them: the report, and the folder afterwards.
struct FullSet {
	// Parallel to library_names: entry n is the input planted for library n.
	std::vector<std::string> contents;
	std::string report;
	std::map<std::string, std::string> folder;
};

FullSet full_set()
{
	FullSet set;
	// The fifth entry packs near misses beside real matches. Its first code sits at 0 and its last
	// at 39, which is not a multiple of 4 and must stay. The name matches at 4 and at 28, as the
	// tail of "libGLIBC_2.4", but not at 14, where "GLIBC_2.41" has a digit in place of the NUL.
	set.contents = {
		"",
		busy_image(1, 300000),
		id,
		bytes({"abcdefgh", magic, "xy"}),
		bytes({magic, "GLIBC_2.4", std::string(1, '\0'), "GLIBC_2.41", std::string(1, '\0'),
		       "libGLIBC_2.4", std::string(1, '\0'), "z", magic}),
		"no patterns in here at all",
		busy_image(2, 70001),
		bytes({"GLIBC_2.4", std::string(1, '\0'), "GLIBC_2.4", std::string(1, '\0'), "!"}),
	};
	// The report sections are appended in library order, because the program's standard output is
	// compared as one string. Inputs go into the expected folder unchanged, so a run that writes
	// to its own input fails the comparison.
	for (size_t n = 0; n < library_names.size(); ++n) {
		const Rewrite r = reference_rewrite(set.contents[n]);
		set.report +=
			report_for(library_names[n], set.contents[n].size(), r.magic_offsets, r.id_offsets);
		set.folder[library_names[n]] = set.contents[n];
		set.folder["patched." + library_names[n]] = r.image;
	}
	return set;
}

// Runs `program` over the full set in `scratch` and checks how it ended, both
// streams (standard output unless it goes elsewhere: nullopt), and that the
// folder holds what the reference makes of the set.
void expect_full_run(const std::string &program, const Scratch &scratch, const FullSet &set,
		     const RunOptions &options, int status, const std::optional<std::string> &out,
		     const std::string &err)
{
	const RunResult result = run_program(program, scratch, options);
	EXPECT_EXIT_STATUS(result, status);
	if (out.has_value())
		EXPECT_EQ(result.out, *out);
	EXPECT_EQ(result.err, err);
	// This is checked whatever exit status is expected, so even a run that should fail must leave
	// all eight outputs complete.
	EXPECT_EQ(folder(scratch), set.folder);
}

TEST_P(PatchRun, RewritesAllEightLibrariesAsTheReferenceDoes)
{
	const FullSet set = full_set();
	Scratch scratch;
	plant_libraries(scratch, set.contents);
	// All three runs share one folder, so the second and third meet the outputs of the run before
	// and must rewrite them to the same bytes. The arguments must have no effect: the report stays
	// the same, and a file called "elsewhere" would show up in the folder comparison.
	for (const std::vector<std::string> &args :
	     {std::vector<std::string>{}, {"--help", "libxul.so", "-o", "elsewhere"}, {}}) {
		SCOPED_TRACE(args.size());
		expect_full_run(program(), scratch, set, {args}, 0, set.report, "");
	}
}

// vernudge is for every i686; a Pentium II has no SSE2, which the death of
// vernudge-b on it shows.
TEST(WithoutSse2, OnlyTheBaselineProgramRunsAndItRewritesAsTheReferenceDoes)
{
	const FullSet set = full_set();
	RunOptions options;
	options.cpu = "pentium2";
	{
		Scratch scratch;
		plant_libraries(scratch, set.contents);
		expect_full_run(VERNUDGE_PROGRAM, scratch, set, options, 0, set.report, "");
	}
	Scratch scratch;
	plant_libraries(scratch, set.contents);
	const RunResult result = run_program(VERNUDGE_B_PROGRAM, scratch, options);
	// WTERMSIG has a meaning only for a process that a signal ended, so WIFSIGNALED is tested
	// first. SIGILL is what an instruction unknown to the processor raises.
	EXPECT_TRUE(WIFSIGNALED(result.wait_status) && WTERMSIG(result.wait_status) == SIGILL)
		<< describe(result);
}

// The report is the only record of a run: a run that loses it fails, after
// every output, and the report never lands in a file of the run.
TEST_P(PatchRun, ReportThatCannotBeWrittenFailsTheRunAfterEveryOutput)
{
	const FullSet set = full_set();
	Scratch scratch;
	plant_libraries(scratch, set.contents);
	RunOptions options;
	// On Linux each write to /dev/full fails with ENOSPC, which gives the "No space left on
	// device" expected below. The report cannot be read back from there, hence nullopt for the
	// output.
	options.stdout_file = "/dev/full";
	expect_full_run(program(), scratch, set, options, 1, std::nullopt,
			"error writing report: No space left on device\n");
}

TEST_P(PatchRun, ClosedStandardOutputRunsAsIntoDevNull)
{
	const FullSet set = full_set();
	Scratch scratch;
	plant_libraries(scratch, set.contents);
	RunOptions options;
	// With descriptor 1 closed, the next file opened takes that number, as the lowest one free.
	// Report text sent to standard output would then land in a library's file, which the folder
	// comparison would show.
	options.stdout_closed = true;
	expect_full_run(program(), scratch, set, options, 0, std::nullopt, "");
}

// The helpers of the old-kernel test are plain i386 programs: where this
// machine runs i386 itself, the faults they show fail here in a second.
// Linux 2.6.0's calls need seccomp, which does not pass through qemu-i386.
TEST_P(PatchRun, RewritesAllEightAsOnAnOldKernel)
{
	struct Way {
		const char *name;
		std::vector<std::string> wrappers;
		bool needs_seccomp;
	};
	const Way ways[] = {
		{"2.6.0's calls", {LAUNCHER_PROGRAM}, true},
		{"2.6.9's start-up vector", {LOADER_PROGRAM}, false},
		{"both", {LAUNCHER_PROGRAM, LOADER_PROGRAM}, true},
	};
	const FullSet set = full_set();
	for (const Way &way : ways) {
		SCOPED_TRACE(way.name);
		// The emulator's name is an empty string where i386 runs natively. The loop goes on to the
		// next way instead of using GTEST_SKIP, which would leave the whole test and lose the
		// start-up vector case, the one that needs no seccomp.
		if (way.needs_seccomp && VERNUDGE_EMULATOR[0] != '\0') {
			std::cout << "not run here, as this machine runs i386 only under "
				  << VERNUDGE_EMULATOR << ": " << way.name
				  << " (the old-kernel test runs it)\n";
			continue;
		}
		Scratch scratch;
		plant_libraries(scratch, set.contents);
		RunOptions options;
		options.wrappers = way.wrappers;
		expect_full_run(program(), scratch, set, options, 0, set.report, "");
	}
}

// Some file systems report a failed write only when the file is closed. The
// launcher fails the closes (seccomp: natively only; the old-kernel test
// runs it everywhere).
TEST_P(PatchRun, FailedCloseOfAnOutputFailsTheRun)
{
	if (VERNUDGE_EMULATOR[0] != '\0')
		GTEST_SKIP() << "skipped: seccomp does not pass through " << VERNUDGE_EMULATOR
			     << " (the old-kernel test runs this case)";
	Scratch scratch;
	// The name at offset 0 and one byte after it make 11 bytes, so every library has exactly one
	// replacement to report.
	const std::vector<std::string> contents(8, id + "x");
	plant_libraries(scratch, contents);
	RunOptions options;
	options.wrappers = {LAUNCHER_PROGRAM, "--fail-closes"};
	const RunResult result = run_program(program(), scratch, options);
	EXPECT_EXIT_STATUS(result, 1);
	EXPECT_EQ(result.err, "error writing chunk: Input/output error\n");
	// The run must stop at the first failed close. The report therefore holds the first library's
	// section alone, its output already has every byte, and the second library's output was never
	// created.
	EXPECT_EQ(result.out, report_for(library_names[0], contents[0].size(), {}, {0}));
	EXPECT_EQ(read_file(scratch / "patched.libnssutil3.so"), reference_rewrite(contents[0]).image);
	EXPECT_FALSE(fs::exists(scratch / "patched.libxul.so"));
}

// Writes of a whole image fail; the report's buffer flushed at the failing
// exit would go to whatever file holds descriptor 1 by then.
TEST_P(PatchRun, FailingRunWithClosedStandardOutputKeepsTheReportOutOfTheOutput)
{
	const size_t large_write = 65536;
	Scratch scratch;
	std::vector<std::string> contents(8, id + "x");
	// Only the second library reaches the size at which writes fail: 131072 bytes against a limit
	// of 65536, while the first has 11. So the first output succeeds, the second fails and the
	// third is never started.
	contents[1] = busy_image(4, 2 * large_write);
	plant_libraries(scratch, contents);
	RunOptions options;
	options.stdout_closed = true;
	options.fail_writes_from = large_write;
	const RunResult result = run_program(program(), scratch, options);
	EXPECT_EXIT_STATUS(result, 1);
	EXPECT_EQ(result.err, "error writing chunk: Input/output error\n");
	EXPECT_EQ(read_file(scratch / "patched.libnssutil3.so"), reference_rewrite(contents[0]).image);
	// The second output was created before its write failed, so it must exist and be empty. A
	// report flushed at exit is far below the failing size and would succeed, leaving its text in
	// this file if the file held descriptor 1.
	EXPECT_TRUE(fs::exists(scratch / "patched.libxul.so"));
	EXPECT_EQ(read_file(scratch / "patched.libxul.so"), "");
	EXPECT_FALSE(fs::exists(scratch / "patched.libfreebl3.so"));
}

// Reads in pieces of 1 MiB, so the test itself never holds a large output in memory. It says
// nothing about length, and an empty file passes, so the caller compares the size separately.
bool all_zero(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::vector<char> chunk(1 << 20);
	// The last read usually comes up short and sets the stream's fail state, yet gcount still
	// tells how many bytes arrived. For 120000000 bytes, 114 full chunks are followed by one of
	// 462336, which the second condition lets through. The read after that yields 0 and ends the
	// loop.
	while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0)
		if (std::any_of(chunk.begin(), chunk.begin() + in.gcount(), [](char c) { return c != 0; }))
			return false;
	return true;
}

// Two images fit in the limit of about 300 MB together and three do not,
// natively and under the emulator: each must be given back.
TEST_P(PatchRun, ThreeLargeLibrariesFitInTheMemoryOfOne)
{
	const uintmax_t large = 120000000;
	Scratch scratch;
	// The files are planted empty first because resize_file works only on a file that exists. It
	// then extends them with zero bytes, without the test building 120 MB strings.
	plant_libraries(scratch, std::vector<std::string>(8));
	std::string report;
	// Picks indexes 1, 4 and 7 out of 0 to 7, so the large libraries have empty ones between them.
	// Two take 240 MB and a third would make 360 MB, above the limit.
	const auto size_of = [large](size_t n) { return n % 3 == 1 ? large : 0; };
	for (size_t n = 0; n < library_names.size(); ++n) {
		fs::resize_file(scratch / library_names[n], size_of(n));
		report += report_for(library_names[n], size_of(n), {}, {});
	}
	RunOptions options;
	options.limit_memory = true;
	const RunResult result = run_program(program(), scratch, options);
	EXPECT_EXIT_STATUS(result, 0);
	EXPECT_EQ(result.out, report);
	EXPECT_EQ(result.err, "");
	for (size_t n = 0; n < library_names.size(); ++n) {
		const fs::path output = scratch / ("patched." + library_names[n]);
		EXPECT_EQ(fs::file_size(output), size_of(n)) << output;
		EXPECT_TRUE(all_zero(output)) << output;
	}
}

// Each case is library 1's content; the other seven are empty.
struct EdgeCase {
	const char *name;
	std::string content;
	// Offsets where a replacement is expected, in ascending order as the report lists them. An
	// empty list means that the content must come through untouched.
	std::vector<uint32_t> magic_at;
	std::vector<uint32_t> id_at;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name and not
// its raw content.
std::ostream &operator<<(std::ostream &out, const EdgeCase &c)
{
	return out << c.name;
}

// Codes count only at multiples of 4, names at any offset but only with their NUL. In "several of
// each" the pieces take 4, 10, 2, 4, 2, 10, 10, 2, 4 and 1 bytes, which puts the codes at 0, 16
// and 44 and the names at 4, 22 and 32. In the last case the name starts at 4100 + 4 + 61 = 4165,
// an odd offset.
const EdgeCase edge_cases[] = {
	{"empty file", "", {}, {}},
	{"code at offset 8", bytes({"12345678", magic}), {8}, {}},
	{"code at offset 6", bytes({"123456", magic, "78"}), {}, {}},
	{"code in the other byte order", bytes({"12345678", "\x0d\x69\x69\x14"}), {}, {}},
	{"code cut short by the end", bytes({"12345678", magic.substr(0, 3)}), {}, {}},
	{"code as the last word of an odd size", bytes({"1234", magic, "5"}), {4}, {}},
	{"name at offset 0, one byte after", bytes({id, "x"}), {}, {0}},
	{"file is exactly the name and its NUL", id, {}, {0}},
	{"file is the name without its NUL", "GLIBC_2.4", {}, {}},
	{"name whose NUL ends the file", bytes({"abc", id}), {}, {3}},
	{"GLIBC_2.41", bytes({"GLIBC_2.41", std::string(1, '\0'), "tail"}), {}, {}},
	{"name ending in the nine characters", bytes({"libGLIBC_2.4", std::string(1, '\0'), "x"}), {}, {3}},
	{"name one byte off", bytes({"GLIBC-2.4", std::string(1, '\0'), "x"}), {}, {}},
	{"several of each, words reported first",
	 bytes({magic, id, "xx", magic, "..", id, id, "12", magic, "G"}),
	 {0, 16, 44},
	 {4, 22, 32}},
	{"one of each, far into a larger file",
	 bytes({std::string(4100, 'a'), magic, std::string(61, 'b'), id, std::string(70, 'c')}),
	 {4100},
	 {4165}},
};

class EdgeCases : public ::testing::TestWithParam<std::tuple<const char *, EdgeCase>> {};

TEST_P(EdgeCases, ReplaceExactlyTheWholeAlignedPatterns)
{
	const auto &[program, c] = GetParam();
	// The expected image is built from the offsets listed in the case, not by reference_rewrite,
	// so this test does not depend on the reference being right.
	std::string patched = c.content;
	// Only the first byte of the four changes. In a name it is the byte at +8, the digit that
	// follows the eight characters "GLIBC_2.".
	for (uint32_t at : c.magic_at)
		patched[at] = 0x13;
	for (uint32_t at : c.id_at)
		patched[at + 8] = '3';
	std::string report = report_for(library_names[0], c.content.size(), c.magic_at, c.id_at);
	for (size_t n = 1; n < library_names.size(); ++n)
		report += report_for(library_names[n], 0, {}, {});

	Scratch scratch;
	std::vector<std::string> contents(8);
	contents[0] = c.content;
	plant_libraries(scratch, contents);
	const RunResult result = run_program(program, scratch);
	EXPECT_EXIT_STATUS(result, 0);
	EXPECT_EQ(result.out, report);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(read_file(scratch / "libnssutil3.so"), c.content);
	EXPECT_EQ(read_file(scratch / "patched.libnssutil3.so"), patched);
}

TEST_P(PatchRun, MissingFirstLibraryStopsBeforeAnyOutput)
{
	Scratch scratch;
	std::vector<std::string> contents(8, id + "x");
	plant_libraries(scratch, contents);
	fs::remove(scratch / "libnssutil3.so");
	// Taken after the removal, so equality at the end proves both that no output appeared and that
	// the other seven inputs are unchanged.
	const auto before = folder(scratch);
	const RunResult result = run_program(program(), scratch);
	EXPECT_EXIT_STATUS(result, 1);
	EXPECT_EQ(result.out, report_opening + "reading " + library_names.front() + "\n");
	EXPECT_EQ(result.err, "error opening file for reading: No such file or directory\n");
	EXPECT_EQ(folder(scratch), before);
}

TEST_P(PatchRun, MissingLastLibraryKeepsTheSevenBefore)
{
	Scratch scratch;
	std::vector<std::string> contents(8, id + "x");
	plant_libraries(scratch, contents);
	fs::remove(scratch / "libnspr4.so");
	const RunResult result = run_program(program(), scratch);
	EXPECT_EXIT_STATUS(result, 1);
	std::string report;
	for (size_t n = 0; n < 7; ++n)
		report += report_for(library_names[n], 11, {}, {0});
	// The eighth section breaks off after its "reading" line, since the open that follows it
	// fails. The seven sections before it are complete, and their outputs stay in the folder.
	EXPECT_EQ(result.out, report + report_opening + "reading " + library_names.back() + "\n");
	EXPECT_EQ(result.err, "error opening file for reading: No such file or directory\n");
	for (size_t n = 0; n < 7; ++n)
		EXPECT_EQ(read_file(scratch / ("patched." + library_names[n])),
			  "GLIBC_2.3" + std::string(1, '\0') + "x");
	EXPECT_FALSE(fs::exists(scratch / "patched.libnspr4.so"));
}

mode_t mode_of(const fs::path &path)
{
	// The word struct is needed because a function named stat hides the type. The mask below drops
	// the file type bits and keeps the permissions with the set-id and sticky bits.
	struct stat status {};
	stat(path.c_str(), &status);
	return status.st_mode & 07777;
}

TEST_P(PatchRun, NewOutputsTakeTheUmaskNotTheInputsMode)
{
	// New files are expected to have 0666 less the umask: 0666 for 0, 0644 for 022, 0640 for 027
	// and no permission at all for 0777. Even the last run must succeed, because a file's mode
	// does not restrict the descriptor that created it.
	for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(027), mode_t(0777)}) {
		Scratch scratch;
		plant_libraries(scratch, std::vector<std::string>(8, "x"));
		// One input is made executable, so an output that copied its input's mode would show
		// execute bits, which 0666 can never give.
		chmod((scratch / "libxul.so").c_str(), 0755);
		RunOptions options;
		options.umask_bits = mask;
		const RunResult result = run_program(program(), scratch, options);
		EXPECT_EXIT_STATUS(result, 0);
		for (const std::string &name : library_names)
			EXPECT_EQ(mode_of(scratch / ("patched." + name)), 0666 & ~mask)
				<< name << " umask " << mask;
	}
}

TEST_P(PatchRun, ExistingOutputKeepsItsModeAndEndsUpEqualToTheImage)
{
	const std::string image = busy_image(3, 9000);
	const std::string patched = reference_rewrite(image).image;
	// The old outputs are longer than the image's 9000 bytes, equal, shorter, and longer by a
	// single byte. A longer one must lose its tail, and the 9001 NULs check that even one leftover
	// zero byte is noticed.
	for (const std::string &old : {std::string(20000, 'S'), std::string(9000, 'S'), std::string(100, 'S'),
				       std::string(9001, '\0')}) {
		Scratch scratch;
		plant_libraries(scratch, std::vector<std::string>(8, image));
		write_file(scratch / "patched.libxul.so", old);
		// A mode of 0600 differs from what a newly created file gets under a common umask such as
		// 022, so deleting and recreating the output would show.
		chmod((scratch / "patched.libxul.so").c_str(), 0600);
		const RunResult result = run_program(program(), scratch);
		EXPECT_EXIT_STATUS(result, 0);
		EXPECT_EQ(mode_of(scratch / "patched.libxul.so"), 0600u);
		EXPECT_EQ(read_file(scratch / "patched.libxul.so"), patched)
			<< "old output of " << old.size() << " bytes";
	}
}

// The "replaced at" offsets of one library's section of the report.
void offsets_in_report(const std::string &report, const std::string &name, std::vector<uint32_t> *magic,
		       std::vector<uint32_t> *ids)
{
	const size_t start = report.find("reading " + name + "\n");
	const size_t middle = report.find("replacing id string", start);
	const size_t end = report.find("writing patched." + name, middle);
	const std::regex line("replaced at 0x([0-9a-f]{8})\n");
	for (auto [from, to, list] : {std::tuple{start, middle, magic}, std::tuple{middle, end, ids}}) {
		// The regex iterators point into this string, so it has to be a named variable that
		// outlives the loop below.
		const std::string part = report.substr(from, to - from);
		for (std::sregex_iterator it(part.begin(), part.end(), line), stop; it != stop; ++it)
			list->push_back(static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)));
	}
}

// Returns the dump from the version references to its end. What comes before includes the file's
// own path, which would make the dumps of input and output differ. A library without such a
// section gives an empty string.
std::string version_references(const fs::path &library)
{
	const std::string dump = command_output({OBJDUMP_PROGRAM, "-p", library.string()});
	const size_t at = dump.find("Version References:");
	return at == std::string::npos ? "" : dump.substr(at);
}

TEST_P(PatchRun, RealLibraryAsksForGlibc23AndStaysValid)
{
	Scratch scratch;
	plant_libraries(scratch, std::vector<std::string>(8));
	fs::copy_file(DEMO_LIBRARY, scratch / "libxul.so", fs::copy_options::overwrite_existing);
	const std::string input = read_file(scratch / "libxul.so");
	const std::string before = version_references(scratch / "libxul.so");
	char hash_2_4[16], hash_2_3[16];
	snprintf(hash_2_4, sizeof hash_2_4, "0x%08x", magic2_4);
	snprintf(hash_2_3, sizeof hash_2_3, "0x%08x", magic2_3);
	// The group captures the two-digit version index, so the expected text can keep it while the
	// hash and the name change. The newline right after the 4 keeps longer versions from matching.
	const std::regex wanted(hash_2_4 + std::string(R"( 0x00 (\d\d) GLIBC_2\.4\n)"));
	std::smatch found;
	// Without a match the replacement below would change nothing, and a program that patches
	// nothing would pass, so the test stops here.
	ASSERT_TRUE(std::regex_search(before, found, wanted)) << before;

	const RunResult result = run_program(program(), scratch);
	EXPECT_EXIT_STATUS(result, 0);
	const std::string output = read_file(scratch / "patched.libxul.so");
	EXPECT_EQ(version_references(scratch / "patched.libxul.so"),
		  std::regex_replace(before, wanted, hash_2_3 + std::string(" 0x00 $1 GLIBC_2.3\n")));

	std::vector<uint32_t> magic, ids;
	offsets_in_report(result.out, "libxul.so", &magic, &ids);
	EXPECT_FALSE(magic.empty());
	EXPECT_FALSE(ids.empty());
	// Collects the exact bytes that the report admits to: the first byte of each code and the
	// digit at +8 of each name. Comparing this with the real differences catches both an
	// unreported change and a reported one that never happened.
	std::set<size_t> reported;
	for (uint32_t at : magic)
		reported.insert(at);
	for (uint32_t at : ids)
		reported.insert(at + 8);
	std::set<size_t> changed;
	// This must be an ASSERT, because the loop indexes output with positions taken from input.
	ASSERT_EQ(output.size(), input.size());
	for (size_t at = 0; at < input.size(); ++at)
		if (input[at] != output[at])
			changed.insert(at);
	EXPECT_EQ(changed, reported);

	int status = 0;
	// The --gnu-ld option makes elflint accept the known peculiarities of files linked by GNU ld,
	// so what it still reports counts as damage.
	const std::string lint =
		run_command({ELFLINT_PROGRAM, "--gnu-ld", (scratch / "patched.libxul.so").string()}, &status);
	EXPECT_EQ(status, 0) << lint;
	EXPECT_EQ(lint, "No errors\n");
}

// The same source built for another list of libraries, as a build with
// another VERNUDGE_LIBRARIES is (tests/CMakeLists.txt): those files, in that
// order, and no others.
TEST(OtherLibraries, ABuildForAnotherListRewritesThoseFiles)
{
	const std::vector<std::string> names = {"libplds4.so", "libplc4.so"};
	const std::vector<std::string> contents = {busy_image(3, 50001),
						   bytes({magic, "GLIBC_2.4", std::string(1, '\0')})};
	Scratch scratch;
	std::map<std::string, std::string> want;
	std::string report;
	// Planted by hand, because plant_libraries follows the default list of names.
	for (size_t n = 0; n < names.size(); ++n) {
		write_file(scratch / names[n], contents[n]);
		const Rewrite r = reference_rewrite(contents[n]);
		report += report_for(names[n], contents[n].size(), r.magic_offsets, r.id_offsets);
		want[names[n]] = contents[n];
		want["patched." + names[n]] = r.image;
	}
	// One of the default list, which this build does not know.
	write_file(scratch / "libnss3.so", id);
	// The content is a name that would be replaced, so a run that handled this file would leave a
	// "patched.libnss3.so" that the folder comparison rejects.
	want["libnss3.so"] = id;
	const RunResult result = run_program(OTHER_LIST_PROGRAM, scratch);
	EXPECT_EXIT_STATUS(result, 0);
	EXPECT_EQ(result.out, report);
	EXPECT_EQ(result.err, "");
	EXPECT_EQ(folder(scratch), want);
}

// The ABI note names the oldest kernel the program runs on: `file` shows it
// to the user of a 2.6 machine, who would read glibc's 3.2.0 as "not here".
TEST_P(PatchRun, AbiNoteNamesLinux260)
{
	const std::string notes = command_output({READELF_PROGRAM, "-n", program()});
	EXPECT_NE(notes.find("NT_GNU_ABI_TAG (ABI version tag)\n    OS: Linux, ABI: 2.6.0\n"),
		  std::string::npos)
		<< notes;
}

std::string program_name(const ::testing::TestParamInfo<const char *> &info)
{
	return test_name(info.param, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, PatchRun, ::testing::ValuesIn(programs), program_name);
INSTANTIATE_TEST_SUITE_P(Programs, EdgeCases,
			 ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(edge_cases)),
			 [](const auto &info) {
				 // GoogleTest requires test names to be unique within a suite. The index at the
				 // end ensures that, even if two case names come out of test_name alike.
				 return test_name(std::get<0>(info.param), std::get<1>(info.param).name) +
					"_" + std::to_string(info.index);
			 });

} // namespace
