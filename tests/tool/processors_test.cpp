// The shipped vernudge on each processor it is for: the sweep it takes, and
// the real corpus (scripts/corpus) rewritten as the reference does.
#include "expected_report.h"
#include "harness.h"
#include "reference.h"

#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>

namespace {

const fs::path corpus = VERNUDGE_CORPUS;

// The corpus rewritten by the reference: the report and each output.
struct CorpusReference {
	std::string report;
	std::map<std::string, std::string> outputs;
};

const CorpusReference &corpus_reference()
{
	static CorpusReference made;
	if (made.report.empty())
		for (const std::string &name : library_names) {
			const std::string input = read_file(corpus / "set" / name);
			Rewrite r = reference_rewrite(input);
			made.report += report_for(name, input.size(), r.magic_offsets, r.id_offsets);
			made.outputs["patched." + name] = std::move(r.image);
		}
	return made;
}

// The processors vernudge is for, as qemu-i386 models them, and the sweep
// each takes (nullptr: none of the vector ones). The Pentium II has MMX
// alone; the Pentium III (SSE) and the Athlon before the XP (AMD's MMX
// extensions) PMOVMSKB on MMX registers too; qemu's athlon model and the
// Atom N270 have SSE2; without MMX, the Pentium Pro.
struct ProcessorCase {
	const char *name, *cpu, *sweep;
};
const ProcessorCase processor_cases[] = {
	{"Pentium Pro", "pentium2,-mmx", nullptr},
	{"Pentium II", "pentium2", "sweep_mmxILb0E"},
	{"Pentium III", "pentium3", "sweep_mmxILb1E"},
	{"Athlon before SSE", "athlon,-sse,-sse2", "sweep_mmxILb1E"},
	{"qemu's Athlon, with SSE2", "athlon", "sweep_sse2"},
	{"Atom N270", "n270", "sweep_sse2"},
};

std::ostream &operator<<(std::ostream &out, const ProcessorCase &c)
{
	return out << c.name;
}

// The report and the outputs of a run over the real corpus in `scratch`.
void expect_the_reference(const RunResult &result, const Scratch &scratch)
{
	const CorpusReference &reference = corpus_reference();
	EXPECT_EXIT_STATUS(result, 0);
	EXPECT_EQ(result.out, reference.report);
	for (const auto &[name, image] : reference.outputs)
		EXPECT_TRUE(read_file(scratch / name) == image) << name << " differs from the reference's";
}

class Processors : public ::testing::TestWithParam<ProcessorCase> {};

// The shipped vernudge on each processor: the sweep it takes, seen in what
// qemu translates, and the real corpus rewritten as the reference does.
TEST_P(Processors, EachTakesItsSweepAndRewritesTheCorpusAsTheReferenceDoes)
{
	const ProcessorCase &c = GetParam();
	ASSERT_TRUE(fs::exists(corpus / "set" / "libxul.so")) << "no corpus in " << corpus;
	Scratch scratch;
	for (const std::string &name : library_names)
		fs::create_symlink(corpus / "set" / name, scratch / name);
	const fs::path log = scratch.work().parent_path() / "translated";
	RunOptions options;
	options.cpu = c.cpu;
	options.emulator_args = {"-d", "in_asm", "-D", log.string()};
	const RunResult result = run_program(VERNUDGE_PROGRAM, scratch, options);
	expect_the_reference(result, scratch);
	std::set<std::string> sweeps;
	const std::string translated = read_file(log);
	const std::regex sweep(R"(IN: \S*(sweep_(?:mmxILb[01]E|sse2|avx2)))");
	for (std::sregex_iterator it(translated.begin(), translated.end(), sweep), end; it != end; ++it)
		sweeps.insert((*it)[1]);
	if (c.sweep == nullptr)
		EXPECT_TRUE(sweeps.empty()) << "took " << *sweeps.begin();
	else
		EXPECT_EQ(sweeps, std::set<std::string>{c.sweep});
}

INSTANTIATE_TEST_SUITE_P(Vernudge, Processors, ::testing::ValuesIn(processor_cases),
			 [](const auto &info) { return test_name("", info.param.name); });

// And on this machine's own processor, where it runs i386 itself: the sweep
// it has, which gdb sees it enter.
TEST(Processors, ThisMachinesOwnTakesItsSweepAndRewritesTheCorpusAsTheReferenceDoes)
{
	ASSERT_TRUE(fs::exists(corpus / "set" / "libxul.so")) << "no corpus in " << corpus;
	Scratch scratch;
	for (const std::string &name : library_names)
		fs::create_symlink(corpus / "set" / name, scratch / name);
	expect_the_reference(run_program(VERNUDGE_PROGRAM, scratch), scratch);
	if (std::string(VERNUDGE_EMULATOR) != "")
		GTEST_SKIP() << "this machine runs i386 programs only under " << VERNUDGE_EMULATOR;
	const std::string flags = read_file("/proc/cpuinfo");
	const std::string wanted = flags.find(" avx2") != std::string::npos ? "sweep_avx2" : "sweep_sse2";
	int status = 0;
	const std::string said = run_command(
		{"gdb", "-nx", "-q", "-batch", "-ex", "cd " + scratch.work().string(), "-ex",
		 "rbreak sweep_avx2\\|sweep_sse2\\|sweep_mmx", "-ex", "run", "--args", VERNUDGE_PROGRAM},
		&status);
	const std::regex stopped(R"(Breakpoint \d+, \S+ in \(anonymous namespace\)::(sweep_\w+))");
	std::smatch hit;
	ASSERT_TRUE(std::regex_search(said, hit, stopped)) << said;
	EXPECT_EQ(hit[1], wanted);
}

} // namespace
