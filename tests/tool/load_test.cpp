// The rewritten libraries as the system's i386 dynamic loader meets them:
// real prebuilt libraries (scripts/corpus), rewritten by each program, loaded
// by loadcheck with and without the compatibility library preloaded.
#include "expected_report.h"
#include "harness.h"
#include "reference.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace {

const fs::path corpus = VERNUDGE_CORPUS;

// The seven that load without a desktop; libxul.so needs one.
const std::vector<std::string> loadable_names = {
	"libnssutil3.so", "libfreebl3.so", "libsoftokn3.so",   "libnssdbm3.so",
	"libnss3.so",     "libnspr4.so",   "libmozsqlite3.so",
};

// Bound at GLIBC_2.4 by libraries that the corpus's libraries load (GTK,
// GLib and their kind), as objdump -T showed; the corpus itself is read.
const std::vector<std::string> neighbours_glibc24 = {"__wmemcpy_chk", "__wmemmove_chk", "unshare"};

struct DynamicSymbol {
	std::string name;
	std::string version; // "(GLIBC_2.0)", "Base", ...
	bool defined;
};

// The dynamic symbols as objdump -T lists them.
std::vector<DynamicSymbol> dynamic_symbols(const fs::path &library)
{
	std::vector<DynamicSymbol> symbols;
	std::istringstream lines(command_output({OBJDUMP_PROGRAM, "-T", library.string()}));
	for (std::string line; std::getline(lines, line);) {
		std::istringstream fields(line);
		std::vector<std::string> words;
		for (std::string word; fields >> word;)
			words.push_back(word);
		if (words.size() < 6 || words[0].find_first_not_of("0123456789abcdef") != std::string::npos)
			continue;
		const size_t n = words.size();
		symbols.push_back({words[n - 1], words[n - 2], words[n - 4] != "*UND*"});
	}
	return symbols;
}

std::set<std::string> compat_functions()
{
	std::set<std::string> names;
	for (const DynamicSymbol &symbol : dynamic_symbols(COMPAT_LIBRARY))
		if (symbol.defined)
			names.insert(symbol.name);
	return names;
}

// A folder of one program's outputs under the libraries' own names, as the
// loader looks them up, with what the set needs beside them: the freebl
// again under the name the soft token loads, and NSPR's other two libraries,
// which the tool does not handle, rewritten by the reference. Made once per
// program; an empty path if the run failed.
const fs::path &rewritten_by(const std::string &program)
{
	static std::map<std::string, std::unique_ptr<Scratch>> made;
	static const fs::path none;
	std::unique_ptr<Scratch> &scratch = made[program];
	if (scratch != nullptr)
		return scratch->work();
	if (!fs::exists(corpus / "set" / "libxul.so")) {
		ADD_FAILURE() << "no corpus in " << corpus << ": run scripts/setup tests";
		return none;
	}
	scratch = std::make_unique<Scratch>();
	Scratch run;
	for (const std::string &name : library_names)
		fs::create_symlink(corpus / "set" / name, run / name);
	const RunResult result = run_program(program, run);
	EXPECT_EXIT_STATUS(result, 0);
	if (!WIFEXITED(result.wait_status) || WEXITSTATUS(result.wait_status) != 0)
		return none;
	for (const std::string &name : loadable_names)
		fs::copy_file(run / ("patched." + name), *scratch / name);
	fs::copy_file(*scratch / "libfreebl3.so", *scratch / "libfreeblpriv3.so");
	for (const auto &entry : fs::directory_iterator(corpus / "neighbours"))
		write_file(*scratch / entry.path().filename(),
			   reference_rewrite(read_file(entry.path())).image);
	return scratch->work();
}

// loadcheck LIBRARY [WORK] in `scratch`, finding libraries in `folder`.
RunResult load(const Scratch &scratch, const fs::path &folder, const fs::path &library, bool with_compat,
	       const std::string &work = "")
{
	RunOptions options;
	options.args = {library.string()};
	if (!work.empty())
		options.args.push_back(work);
	options.env = {"LD_LIBRARY_PATH=" + folder.string()};
	if (with_compat)
		options.env.push_back(std::string("LD_PRELOAD=") + COMPAT_LIBRARY);
	return run_program(LOADCHECK_PROGRAM, scratch, options);
}

// LIBRARY under each of the eight names in SCRATCH, rewritten by PROGRAM;
// whether its patched.libxul.so is there.
bool rewritten_as_the_eight(const std::string &program, const fs::path &library, const Scratch &scratch)
{
	for (const std::string &name : library_names)
		fs::copy_file(library, scratch / name);
	const RunResult rewrite = run_program(program, scratch);
	EXPECT_EXIT_STATUS(rewrite, 0);
	return fs::exists(scratch / "patched.libxul.so");
}

class Loading : public ::testing::TestWithParam<const char *> {
protected:
	std::string program() const { return GetParam(); }
};

// The version check passes: what stops each library now is a function that
// glibc 2.4 added, one the compatibility library supplies.
TEST_P(Loading, WithoutTheCompatibilityLibraryOnlyAGlibc24FunctionIsMissing)
{
	const fs::path &folder = rewritten_by(program());
	ASSERT_FALSE(folder.empty());
	const std::set<std::string> supplied = compat_functions();
	const std::regex missing_function(R"((\S+): undefined symbol: (\S+), version GLIBC_2\.3\n)");
	Scratch scratch;
	for (const std::string &name : loadable_names) {
		SCOPED_TRACE(name);
		const RunResult result = load(scratch, folder, folder / name, false);
		EXPECT_EXIT_STATUS(result, 1);
		std::smatch found;
		ASSERT_TRUE(std::regex_match(result.out, found, missing_function)) << result.out;
		EXPECT_EQ(fs::path(found[1].str()).parent_path(), folder);
		EXPECT_EQ(supplied.count(found[2]), 1u) << found[2];
	}
}

// The loader checks the name and the hash word together: a copy with only
// one of them rewritten is refused before any symbol is looked up.
TEST_P(Loading, PartlyRewrittenCopiesAreRefusedAtTheVersionCheck)
{
	const fs::path &folder = rewritten_by(program());
	ASSERT_FALSE(folder.empty());
	struct Copy {
		const char *what;
		bool words, names;
		const char *refused_version; // nullptr: it loads
	};
	const Copy copies[] = {
		{"hash words only", true, false, "GLIBC_2.4"},
		{"names only", false, true, "GLIBC_2.3"},
		{"both", true, true, nullptr},
	};
	Scratch scratch;
	for (const std::string &name : loadable_names) {
		const std::string input = read_file(corpus / "set" / name);
		for (const Copy &copy : copies) {
			SCOPED_TRACE(name + ", " + copy.what);
			const fs::path partial = scratch.work().parent_path() / name;
			write_file(partial, reference_rewrite(input, copy.words, copy.names).image);
			const RunResult result = load(scratch, folder, partial, true);
			if (copy.refused_version == nullptr) {
				EXPECT_EXIT_STATUS(result, 0);
				EXPECT_EQ(result.out.substr(0, 7), "loaded\n");
				continue;
			}
			EXPECT_EXIT_STATUS(result, 1);
			EXPECT_TRUE(
				std::regex_match(result.out, std::regex(R"(\S+/libc\.so\.6: version `)" +
									std::string(copy.refused_version) +
									"' not found \\(required by " +
									partial.string() + "\\)\n")))
				<< result.out;
		}
	}
}

// With the compatibility library preloaded each loads, binding every symbol
// at once, and does real work from the rewritten files alone.
TEST_P(Loading, WithTheCompatibilityLibraryEachLoadsAndWorks)
{
	const fs::path &folder = rewritten_by(program());
	ASSERT_FALSE(folder.empty());
	struct Case {
		const char *library, *work, *result;
		std::vector<std::string> also_mapped; // loaded by the library at run time
	};
	const Case cases[] = {
		{"libnspr4.so", "nspr", "42 nspr\n", {}},
		{"libmozsqlite3.so", "sqlite", "36,49|13\n", {}},
		{"libnss3.so",
		 "sha256",
		 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n",
		 {"libsoftokn3.so", "libfreeblpriv3.so", "libmozsqlite3.so"}},
		{"libnssutil3.so", "", "", {}},
		{"libfreebl3.so", "", "", {}},
		{"libsoftokn3.so", "", "", {}},
		{"libnssdbm3.so", "", "", {}},
	};
	Scratch scratch;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.library);
		const RunResult result = load(scratch, folder, folder / c.library, true, c.work);
		EXPECT_EXIT_STATUS(result, 0);
		const std::string head = std::string("loaded\n") + c.result;
		EXPECT_EQ(result.out.substr(0, head.size()), head) << result.out;
		std::set<std::string> mapped;
		std::istringstream lines(result.out.substr(std::min(head.size(), result.out.size())));
		for (std::string line; std::getline(lines, line);) {
			ASSERT_EQ(line.rfind("mapped /", 0), 0u) << line;
			const fs::path path = line.substr(7);
			// Nothing of the corpus but the rewritten copies.
			EXPECT_TRUE(path.parent_path() == folder || path == COMPAT_LIBRARY ||
				    path.string().rfind(corpus.string(), 0) != 0)
				<< path;
			if (path.parent_path() == folder)
				mapped.insert(path.filename());
		}
		EXPECT_EQ(mapped.count(c.library), 1u);
		for (const std::string &name : c.also_mapped)
			EXPECT_EQ(mapped.count(name), 1u) << name;
	}
}

// The README's check before carrying libraries over, run as it stands there
// on the rewritten libraries: the loader's trace, binding every symbol and
// warning of each it cannot bind, names each function new in glibc 2.4 that
// nothing supplies; with the compatibility library preloaded it names none.
TEST_P(Loading, TheLoadabilityCheckNamesWhatIsMissingAndNothingWithTheCompatibilityLibrary)
{
	const fs::path &folder = rewritten_by(program());
	ASSERT_FALSE(folder.empty());
	const std::set<std::string> supplied = compat_functions();
	const std::string undefined_line = R"(undefined symbol: (\S+), version GLIBC_2\.3\t\((\S+)\)\n)";
	const std::regex undefined(undefined_line);
	Scratch scratch;
	for (const std::string &name : loadable_names) {
		SCOPED_TRACE(name);
		for (const bool with_compat : {false, true}) {
			RunOptions options;
			options.args = {(folder / name).string()};
			options.env = {"LD_LIBRARY_PATH=" + folder.string(), "LD_TRACE_LOADED_OBJECTS=1",
				       "LD_WARN=yes", "LD_BIND_NOW=yes"};
			if (with_compat)
				options.env.push_back(std::string("LD_PRELOAD=") + COMPAT_LIBRARY);
			const RunResult result = run_program(I386_LOADER, scratch, options);
			EXPECT_EXIT_STATUS(result, 0);
			EXPECT_NE(result.out.find("libc.so.6 => "), std::string::npos) << result.out;
			if (with_compat) {
				EXPECT_EQ(result.err, "");
				continue;
			}
			size_t lines = 0;
			for (std::sregex_iterator it(result.err.begin(), result.err.end(), undefined), end;
			     it != end; ++it, ++lines)
				EXPECT_EQ(supplied.count((*it)[1]), 1u) << (*it)[1];
			EXPECT_GE(lines, 1u);
			EXPECT_TRUE(std::regex_match(result.err, std::regex("(" + undefined_line + ")+")))
				<< result.err;
		}
	}
}

// A library built with the stack protector and _FORTIFY_SOURCE that binds one
// function of each family glibc 2.4 added, rewritten by the program under
// one of its names: with the compatibility library preloaded the loader binds
// each of those calls to it, and they work.
TEST_P(Loading, OneCallOfEachFamilyBindsToTheCompatibilityLibraryAndWorks)
{
	Scratch scratch;
	ASSERT_TRUE(rewritten_as_the_eight(program(), FAMILIES_LIBRARY, scratch));
	const size_t entries =
		std::distance(fs::directory_iterator(scratch.work()), fs::directory_iterator()) + 2;
	RunOptions options;
	options.args = {(scratch / "patched.libxul.so").string(), "families"};
	options.env = {std::string("LD_PRELOAD=") + COMPAT_LIBRARY, "LD_DEBUG=bindings"};
	const RunResult result = run_program(LOADCHECK_PROGRAM, scratch, options);
	EXPECT_EXIT_STATUS(result, 0);
	const std::string said = "loaded\ncopied wide, " + std::to_string(entries) + " entries, ppoll 0\n";
	EXPECT_EQ(result.out.substr(0, said.size()), said) << result.out;
	for (const char *name : {"__wmemcpy_chk", "fdopendir", "ppoll", "__stack_chk_fail"}) {
		const std::regex bound(
			R"(binding file \S+/patched\.libxul\.so \[0\] to \S+/libvernudge-compat\.so \[0\]: normal symbol `)" +
			std::string(name) + R"(' \[GLIBC_2\.3\])");
		EXPECT_TRUE(std::regex_search(result.err, bound)) << name << " not bound to ours:\n"
								  << result.err;
	}
}

// What the rename cannot mend: a need for GLIBC_2.4 from libpthread.so.0
// (glibc 2.4 to 2.33 defined its mutex protocol functions there) becomes
// one for GLIBC_2.3 from a library that never defined that version. The
// original loads here; the rewritten copy is refused at the version check.
TEST_P(Loading, ANeedForGlibc24FromLibpthreadCannotBeMended)
{
	Scratch scratch;
	ASSERT_TRUE(rewritten_as_the_eight(program(), NEEDS_PTHREAD_LIBRARY, scratch));
	for (const bool with_compat : {false, true}) {
		SCOPED_TRACE(with_compat ? "with the compatibility library" : "without it");
		const RunResult original = load(scratch, scratch.work(), NEEDS_PTHREAD_LIBRARY, with_compat);
		EXPECT_EXIT_STATUS(original, 0);
		EXPECT_EQ(original.out.substr(0, 7), "loaded\n");
		const fs::path rewritten = scratch / "patched.libxul.so";
		const RunResult refused = load(scratch, scratch.work(), rewritten, with_compat);
		EXPECT_EXIT_STATUS(refused, 1);
		EXPECT_TRUE(std::regex_match(
			refused.out,
			std::regex(R"(\S+/libpthread\.so\.0: version `GLIBC_2\.3' not found \(required by )" +
				   rewritten.string() + "\\)\n")))
			<< refused.out;
	}
}

INSTANTIATE_TEST_SUITE_P(Programs, Loading, ::testing::ValuesIn(programs),
			 [](const auto &info) { return test_name(info.param, ""); });

// Every function that a library of the corpus binds at GLIBC_2.4, libxul.so
// among them, is one the compatibility library defines.
TEST(CompatibilityLibrary, DefinesEveryGlibc24FunctionTheCorpusBinds)
{
	ASSERT_TRUE(fs::exists(corpus / "root")) << "no corpus in " << corpus << ": run scripts/setup tests";
	std::set<std::string> needed(neighbours_glibc24.begin(), neighbours_glibc24.end());
	size_t libraries = 0;
	for (const auto &entry : fs::recursive_directory_iterator(corpus / "root")) {
		const std::string name = entry.path().filename();
		if (!entry.is_regular_file() || name.find(".so") == std::string::npos)
			continue;
		++libraries;
		for (const DynamicSymbol &symbol : dynamic_symbols(entry.path()))
			if (!symbol.defined && symbol.version == "(GLIBC_2.4)")
				needed.insert(symbol.name);
	}
	EXPECT_GE(libraries, 8u);
	EXPECT_EQ(needed.count("fdopendir"), 1u) << "libxul.so's needs were not read";
	const std::set<std::string> supplied = compat_functions();
	for (const std::string &name : needed)
		EXPECT_EQ(supplied.count(name), 1u) << name << " is bound at GLIBC_2.4 and not supplied";
}

// The version names LIBRARY defines, from objdump -p.
std::set<std::string> version_definitions(const fs::path &library)
{
	std::set<std::string> names;
	std::istringstream lines(command_output({OBJDUMP_PROGRAM, "-p", library.string()}));
	bool in_definitions = false;
	for (std::string line; std::getline(lines, line);) {
		if (line == "Version definitions:") {
			in_definitions = true;
			continue;
		}
		std::smatch found;
		if (in_definitions && std::regex_match(line, found, std::regex(R"(\d+ 0x\S+ 0x\S+ (\S+))")))
			names.insert(found[1]);
		else if (in_definitions && line.empty())
			break;
	}
	return names;
}

// The table of which glibc libraries define GLIBC_2.3 and GLIBC_2.4
// (doc/GLIBC23.md) agrees with the installed i386 glibc.
TEST(GlibcVersions, TheTableSaysWhichLibrariesDefineGlibc23)
{
	const std::string readme = read_file(GLIBC23_DOC);
	const std::regex row(R"(\| `(\S+\.so\.\d)` \| (yes|no) \| (yes|no) \|)");
	size_t rows = 0;
	for (std::sregex_iterator it(readme.begin(), readme.end(), row), end; it != end; ++it, ++rows) {
		const std::string name = (*it)[1];
		SCOPED_TRACE(name);
		const fs::path library = fs::path(I386_LIBC).parent_path() / name;
		const fs::path found = fs::exists(library) ? library : fs::path("/lib") / name;
		ASSERT_TRUE(fs::exists(found));
		const std::set<std::string> defined = version_definitions(found);
		EXPECT_EQ(defined.count("GLIBC_2.3") == 1, (*it)[2] == "yes");
		EXPECT_EQ(defined.count("GLIBC_2.4") == 1, (*it)[3] == "yes");
	}
	EXPECT_EQ(rows, 5u) << "the table of glibc's libraries was not found in " GLIBC23_DOC;
}

// The names the installed i386 libc defines at GLIBC_2.4 and at no version up
// to GLIBC_2.3 (FIRST_AT_2_4), and those it defines at GLIBC_2.4 that an
// older version already had (ALSO_OLDER), read from its symbol table.
struct Glibc24Names {
	std::set<std::string> first_at_2_4, also_older;
};

// Whether VERSION ("(GLIBC_2.3.4)", "GLIBC_2.1") names glibc 2.3 or older,
// whole: 2.3.4 is newer than 2.3.
bool at_most_glibc_2_3(std::string version)
{
	if (!version.empty() && version.front() == '(')
		version = version.substr(1, version.size() - 2);
	static const std::set<std::string> old = {"GLIBC_2.0",   "GLIBC_2.1",   "GLIBC_2.1.1", "GLIBC_2.1.2",
						  "GLIBC_2.1.3", "GLIBC_2.2",   "GLIBC_2.2.1", "GLIBC_2.2.2",
						  "GLIBC_2.2.3", "GLIBC_2.2.4", "GLIBC_2.2.5", "GLIBC_2.2.6",
						  "GLIBC_2.3"};
	return old.count(version) == 1;
}

Glibc24Names glibc24_names()
{
	std::set<std::string> at_2_4, older;
	for (const DynamicSymbol &symbol : dynamic_symbols(I386_LIBC)) {
		if (!symbol.defined)
			continue;
		if (symbol.version == "GLIBC_2.4" || symbol.version == "(GLIBC_2.4)")
			at_2_4.insert(symbol.name);
		else if (at_most_glibc_2_3(symbol.version))
			older.insert(symbol.name);
	}
	Glibc24Names names;
	for (const std::string &name : at_2_4)
		(older.count(name) != 0 ? names.also_older : names.first_at_2_4).insert(name);
	names.first_at_2_4.erase("GLIBC_2.4"); // the version's own entry
	return names;
}

// Every name new at GLIBC_2.4 is defined, so that a rewritten reference to
// any of them binds; none that an older glibc has, so that those bind to
// glibc's own older definition.
TEST(CompatibilityLibrary, DefinesEveryNameNewInGlibc24AndNoOlderOne)
{
	const Glibc24Names names = glibc24_names();
	// The whole family, to show that the table was read: 81 in glibc 2.36.
	ASSERT_GE(names.first_at_2_4.size(), 80u);
	EXPECT_EQ(names.first_at_2_4.count("__wcscat_chk"), 1u);
	EXPECT_EQ(names.first_at_2_4.count("pthread_mutex_consistent_np"), 1u);
	EXPECT_EQ(names.also_older.count("sys_errlist"), 1u);
	const std::set<std::string> supplied = compat_functions();
	for (const std::string &name : names.first_at_2_4)
		EXPECT_EQ(supplied.count(name), 1u) << name << " is new in glibc 2.4 and not supplied";
	for (const std::string &name : names.also_older)
		EXPECT_EQ(supplied.count(name), 0u)
			<< name << " is older than glibc 2.4 and must not be supplied";
}

TEST(CompatibilityLibrary, VersionsCompareWhole)
{
	EXPECT_TRUE(at_most_glibc_2_3("(GLIBC_2.3)"));
	EXPECT_TRUE(at_most_glibc_2_3("(GLIBC_2.1.3)"));
	EXPECT_FALSE(at_most_glibc_2_3("(GLIBC_2.3.4)"));
	EXPECT_FALSE(at_most_glibc_2_3("(GLIBC_2.4)"));
	EXPECT_FALSE(at_most_glibc_2_3("(GLIBC_2.28)"));
}

// It must itself load where glibc is 2.3: no version newer than GLIBC_2.3
// (2.3.4 is newer), no library but libc, the hash table older loaders read,
// its own symbols unversioned so that they stand for any version. It has no
// stack guard, which glibc 2.3 does not set up, and no fortified calls.
TEST(CompatibilityLibrary, NeedsNothingNewerThanGlibc23)
{
	for (const DynamicSymbol &symbol : dynamic_symbols(COMPAT_LIBRARY)) {
		SCOPED_TRACE(symbol.name);
		if (symbol.defined)
			EXPECT_EQ(symbol.version, "Base");
		else if (symbol.version != "Base") // weak start-file hooks, never bound
			EXPECT_TRUE(at_most_glibc_2_3(symbol.version)) << symbol.version;
		if (!symbol.defined)
			EXPECT_FALSE(std::regex_match(symbol.name, std::regex("__.*_chk|__stack_chk_fail")));
	}
	const std::string dynamic = command_output({READELF_PROGRAM, "-d", COMPAT_LIBRARY});
	std::vector<std::string> needed;
	const std::regex needed_line(R"(\(NEEDED\)\s+Shared library: \[(\S+)\])");
	for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), needed_line), end; it != end; ++it)
		needed.push_back((*it)[1]);
	EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
	EXPECT_NE(dynamic.find("(HASH)"), std::string::npos) << dynamic;
	EXPECT_EQ(dynamic.find("(RELR)"), std::string::npos) << dynamic;
	const std::string code = command_output({OBJDUMP_PROGRAM, "-d", COMPAT_LIBRARY});
	EXPECT_EQ(code.find("%gs:0x14"), std::string::npos) << "a stack guard read";
}

} // namespace
