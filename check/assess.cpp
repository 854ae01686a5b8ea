#include "assess.h"

#include <algorithm>
#include <cctype>

namespace {

// LIST, "a, b", with ITEM added.
void append(std::string &list, const std::string &item)
{
	list += (list.empty() ? "" : ", ") + item;
}

// Whether version A comes before B in their library's release order:
// NSSUTIL_3.12 before NSSUTIL_3.12.3 before NSSUTIL_3.82, GLIBC_2.7 before
// GLIBC_2.15; names of no number after the rest, by name.
bool released_before(const std::string &a, const std::string &b)
{
	const auto split = [](const std::string &version) {
		const size_t digit = version.find_first_of("0123456789");
		const std::string prefix = version.substr(0, digit);
		return std::make_pair(
			prefix, digit == std::string::npos ? Release{} : release_of(version.c_str() + digit));
	};
	const auto [a_prefix, a_release] = split(a);
	const auto [b_prefix, b_release] = split(b);
	if (a_prefix != b_prefix)
		return a_prefix < b_prefix;
	if (a_release.empty() != b_release.empty())
		return !a_release.empty();
	if (a_release != b_release)
		return a_release < b_release;
	return a < b;
}

// LIST, "a, b", in release order.
void sort_versions(std::string &list)
{
	std::vector<std::string> versions;
	for (size_t start = 0; start <= list.size();) {
		const size_t comma = list.find(", ", start);
		versions.push_back(
			list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
		if (comma == std::string::npos)
			break;
		start = comma + 2;
	}
	std::sort(versions.begin(), versions.end(), released_before);
	list.clear();
	for (const std::string &version : versions)
		append(list, version);
}

// The runtime line, or the reason it is one no system of the era had.
void assess_runtime(const Release &gcc, const std::string &need, Assessment &assessment)
{
	if (gcc.empty())
		return;
	std::string systems;
	for (const std::string &system : systems_with_runtime(gcc))
		append(systems, system);
	const std::string needed = "the runtime of GCC " + release_text(gcc) + " or later (" + need + ")";
	if (systems.empty()) {
		const EraSystem &last = last_era_system();
		assessment.reasons.push_back("needs " + needed +
					     ", which no system with glibc 2.3 had: the last, " + last.name +
					     ", has GCC " + last.gcc + "'s");
	} else {
		assessment.runtime =
			"needs " + needed + ", which these systems with glibc 2.3 have: " + systems;
	}
}

// What glibc 2.3's loader refuses in the file's own make.
void assess_format(const LibraryFacts &facts, std::vector<std::string> &reasons)
{
	if (!facts.classic_hash)
		reasons.push_back(facts.gnu_hash
					  ? "only the GNU hash table, which glibc 2.3's loader cannot read "
					    "(it dies of SIGFPE)"
					  : "no hash table");
	if (facts.relr)
		reasons.push_back("RELR relocations (glibc 2.36), which glibc 2.3's loader cannot apply");
	if (facts.os_abi != 0)
		reasons.push_back("ELF OS ABI " + std::to_string(facts.os_abi) +
				  " (GNU extensions: glibc 2.3's loader says \"ELF file OS ABI invalid\")");
	if (facts.abi_version != 0)
		reasons.push_back("ELF ABI version " + std::to_string(facts.abi_version) +
				  " (glibc 2.3's loader says \"ELF file ABI version invalid\")");
	for (const unsigned type : facts.relocation_types)
		if (!old_loader_applies(type))
			reasons.push_back("relocations of type " + std::to_string(type) +
					  ", which glibc 2.3's loader cannot apply");
}

// What of the C++ runtime a library takes from its folder: the files, and
// its newest need of them.
struct CarriedNeeds {
	std::set<std::string> files;
	Release gcc;
	std::string need;
};

// Why the builds BUILDS refuse it, added to those already said.
void refuse(Assessment &assessment, BuildSet builds, const std::string &why)
{
	if (builds == 0)
		return;
	for (auto &[reason, refused] : assessment.refusals)
		if (reason == why) {
			refused |= builds;
			return;
		}
	assessment.refusals.emplace_back(why, builds);
}

// The version the loader meets after the rewrite, which renames GLIBC_2.4
// wherever it stands.
const std::string &as_rewritten(const std::string &version)
{
	return version == glibc_2_4_name ? glibc_2_3_name : version;
}

// A version of glibc's that FILE, one the model knows, is asked for: judged
// on each build, after the rewrite.
void assess_modelled_need(const VersionNeed &need, Assessment &assessment, Release &oldest,
			  std::map<std::string, std::string> &newer,
			  std::map<std::string, std::string> &undefined)
{
	const std::string &version = as_rewritten(need.version);
	const BuildSet defined = defining_version(need.file, version);
	if ((defined & builds_of_2_3) == 0) {
		if (need.version == glibc_2_4_name)
			assessment.reasons.push_back(
				"needs GLIBC_2.4 of " + need.file +
				", which never defined GLIBC_2.3, the rewrite's name for it");
		else if (need.version == glibc_2_3_name)
			assessment.reasons.push_back(
				"needs GLIBC_2.3 of " + need.file +
				", which no glibc defines: the rewrite's name for GLIBC_2.4");
		else
			append((names_a_later_glibc(need.version) ? newer : undefined)[need.file],
			       need.version);
		return;
	}
	refuse(assessment, every_build & ~defined,
	       "needs " + version + " of " + need.file + ", which that glibc does not define");
	const Release release = old_release(version);
	if (!release.empty())
		oldest = std::max(oldest, release);
}

// The versions FACTS needs of other libraries, into ASSESSMENT and OLDEST,
// and of the runtime its folder CARRIES into CARRIED_NEEDS; whether it
// needs the rewrite.
bool assess_needs(const LibraryFacts &facts, const CarriedRuntime &carries, const Neighbours &neighbours,
		  Assessment &assessment, Release &oldest, CarriedNeeds &carried_needs)
{
	std::vector<std::string> &reasons = assessment.reasons;
	bool needs_rewrite = false;
	// Versions newer than 2.4, by the library that would have to give them.
	std::map<std::string, std::string> newer;
	// Versions of glibc's name that no glibc 2.3 defines, nor any later one.
	std::map<std::string, std::string> undefined;
	// The C++ runtime's newest version needed.
	Release runtime;
	std::string runtime_need;
	for (const VersionNeed &need : facts.needs) {
		const auto carried = carries.find(need.file);
		if (is_runtime(need.file) && carried != carries.end()) {
			if (carried->second.definitions.count(need.version) == 0) {
				reasons.push_back("needs " + need.version + " of " + need.file +
						  ", which the " + need.file +
						  " its folder carries does not define");
				continue;
			}
			carried_needs.files.insert(need.file);
			const Release gcc = gcc_of(need.version);
			if (carried_needs.need.empty() || gcc > carried_needs.gcc) {
				carried_needs.gcc = gcc;
				carried_needs.need = need.version + " of " + need.file;
			}
			continue;
		}
		if (is_runtime(need.file)) {
			const Release gcc = gcc_of(need.version);
			if (gcc.empty())
				reasons.push_back(
					"needs " + need.version + " of " + need.file +
					", a version of GCC's runtime newer than any GCC this knows");
			else if (gcc > runtime) {
				runtime = gcc;
				runtime_need = need.version + " of " + need.file;
			}
			continue;
		}
		if (need.version == glibc_2_4_name)
			needs_rewrite = true;
		const auto neighbour = neighbours ? neighbours(need.file) : std::nullopt;
		if (neighbour) {
			// The loader holds a neighbour to its versions as to glibc's.
			const std::string &version = as_rewritten(need.version);
			if (version != need.file && neighbour->facts->definitions.count(version) == 0)
				reasons.push_back("needs " + version + " of " + need.file + ", which the " +
						  need.file + " in its folder does not define");
			else if (need.version.rfind("GLIBC_", 0) != 0 && need.version != need.file)
				append(assessment.others[need.file], need.version);
			continue;
		}
		if (need.version.rfind("GLIBC_", 0) != 0) {
			// A version named after the library itself is no more than its name.
			if (need.version != need.file)
				append(assessment.others[need.file], need.version);
			continue;
		}
		if (modelled(need.file)) {
			assess_modelled_need(need, assessment, oldest, newer, undefined);
			continue;
		}
		const Release release = old_release(need.version);
		if (need.version == glibc_2_4_name)
			reasons.push_back("needs GLIBC_2.4 of " + need.file +
					  ", which never defined GLIBC_2.3, the rewrite's name for it");
		else if (!release.empty())
			oldest = std::max(oldest, release);
		else
			append((names_a_later_glibc(need.version) ? newer : undefined)[need.file],
			       need.version);
	}
	for (auto &[file, versions] : newer) {
		sort_versions(versions);
		reasons.push_back("needs versions of " + file + " newer than glibc 2.4: " + versions);
	}
	for (auto &[file, versions] : undefined) {
		sort_versions(versions);
		reasons.push_back("needs versions of " + file + " that no glibc 2.3 defines: " + versions);
	}
	for (auto &[file, versions] : assessment.others)
		sort_versions(versions);
	assess_runtime(runtime, runtime_need, assessment);
	return needs_rewrite;
}

// What a library it loads from its folder, judged there as ASSESSMENT,
// brings: the builds that refuse it refuse this one too.
void take_on(const std::string &file, const Assessment &neighbour, Assessment &assessment, Release &oldest)
{
	if (!neighbour.can_load()) {
		assessment.reasons.push_back("needs the " + file +
					     " its folder carries, which cannot load on glibc 2.3");
		return;
	}
	oldest = std::max(oldest, neighbour.oldest);
	refuse(assessment, every_build & ~neighbour.loads,
	       "needs the " + file + " its folder carries, which that glibc cannot load");
	assessment.needs_compatibility_library |= neighbour.needs_compatibility_library;
	assessment.loads_libpthread |= neighbour.loads_libpthread;
	for (const Assessment::Condition &condition : neighbour.conditions)
		assessment.conditions.push_back({"the " + file + " its folder carries " + condition.why,
						 condition.home, condition.builds});
	for (const std::string &symbol : neighbour.private_symbols)
		assessment.private_symbols.push_back(symbol);
	if (!neighbour.newest.empty() && (assessment.newest.empty() || neighbour.newest < assessment.newest))
		assessment.newest = neighbour.newest;
}

// The runtime its folder carries, as its own assessment there says: what
// it needs, and whether it can load at all.
void assess_carried(const CarriedNeeds &needs, const CarriedRuntime &carries, Assessment &assessment,
		    Release &oldest)
{
	if (needs.files.empty())
		return;
	assessment.runtime = "needs " +
			     (needs.gcc.empty() ? needs.need
						: "the runtime of GCC " + release_text(needs.gcc) +
							  " or later (" + needs.need + ")") +
			     ", which its folder carries";
	for (const std::string &file : needs.files) {
		// Each file's own needs are judged against the rest of the runtime.
		CarriedRuntime others = carries;
		others.erase(file);
		const Assessment runtime = assess(carries.at(file), others);
		take_on(file, runtime, assessment, oldest);
		if (!runtime.can_load())
			continue;
		if (assessment.thread_local_storage.empty() && !runtime.thread_local_storage.empty())
			assessment.thread_local_storage =
				"the " + file + " its folder carries uses thread-local storage";
		if (runtime.rewrite == Assessment::Rewrite::needed)
			assessment.carried.push_back(
				"the " + file + " its folder carries needs the rewrite too" +
				(runtime.needs_compatibility_library ? ", and the compatibility library"
								     : ""));
	}
}

// The libraries of its folder that it loads, but the C++ runtime, which
// assess_carried judges.
void assess_neighbours(const LibraryFacts &facts, const Neighbours &neighbours, Assessment &assessment,
		       Release &oldest)
{
	if (!neighbours)
		return;
	for (const std::string &file : facts.needed) {
		if (is_runtime(file))
			continue;
		const auto neighbour = neighbours(file);
		if (neighbour && neighbour->assessment != nullptr)
			take_on(file, *neighbour->assessment, assessment, oldest);
	}
}

// Its own thread-local data, or another's reached through the loader: a
// glibc 2.3 built without TLS (LinuxThreads alone) refuses both.
bool uses_thread_local_storage(const LibraryFacts &facts)
{
	return facts.thread_local_data ||
	       std::any_of(facts.bound.begin(), facts.bound.end(), [](const BoundSymbol &bound) {
		       return bound.name == "___tls_get_addr" || bound.name == "__tls_get_addr";
	       });
}

// The old homes of what today's libc.so.6 holds, and libc itself: the one of
// them a program needs first is searched first.
const char *const glibc_order[] = {"libc.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"};

// The builds where the loader finds NAME at VERSION, after the rewrite: it
// walks the scope in order and fails at FILE, the library the version
// names, if nothing up to there defined it (elf/do-lookup.h). What comes
// before FILE is the program's to say, but for libc.so.6, which every
// process loads before the loader itself.
BuildSet builds_binding(const std::string &file, const std::string &version, const std::string &name)
{
	BuildSet builds = defining_symbol(file, version, name);
	if (file == "ld-linux.so.2")
		builds |= defining_symbol("libc.so.6", version, name);
	return builds;
}

// The functions FACTS binds at glibc 2.4, sorted, once each, into
// ASSESSMENT, and each symbol of glibc's judged on each build; whether some
// of them are bound at the rewrite's GLIBC_2.3.
bool assess_bindings(const LibraryFacts &facts, Assessment &assessment)
{
	bool rewritten = false;
	std::vector<std::string> &at_2_4 = assessment.at_2_4;
	for (const BoundSymbol &bound : facts.bound) {
		const bool at_glibc = bound.file == "libc.so.6" || bound.file == "ld-linux.so.2";
		if (bound.version == glibc_2_4_name && at_glibc) {
			at_2_4.push_back(bound.name);
			continue;
		}
		if (bound.version == glibc_2_3_name && supplied(bound.name)) {
			rewritten = true;
			at_2_4.push_back(bound.name);
			continue;
		}
		if (bound.weak || !modelled(bound.file) || bound.version.rfind("GLIBC_", 0) != 0)
			continue;
		const std::string &version = as_rewritten(bound.version);
		if (version == "GLIBC_PRIVATE")
			assessment.private_symbols.push_back(bound.name);
		// Where the version itself is missing, its need says so.
		const std::string binds = "binds " + bound.name + " at " + version + " of " + bound.file;
		BuildSet missing = defining_version(bound.file, version) &
				   ~builds_binding(bound.file, version, bound.name);
		// Today's libc.so.6 holds what libdl.so.2, libpthread.so.0 and
		// librt.so.1 held: the old one lacks it, but a program that loads
		// the old home first finds it there.
		if (bound.file == "libc.so.6")
			for (const char *home : {"libdl.so.2", "libpthread.so.0", "librt.so.1"}) {
				const BuildSet there = missing & defining_symbol(home, version, bound.name);
				missing &= ~there;
				if (there == 0)
					continue;
				assessment.conditions.push_back(
					{binds + ", which that glibc has in " + home, home, there});
			}
		refuse(assessment, missing, binds + ", which that glibc does not define");
	}
	std::sort(at_2_4.begin(), at_2_4.end());
	at_2_4.erase(std::unique(at_2_4.begin(), at_2_4.end()), at_2_4.end());
	for (const std::string &function : at_2_4) {
		// After the rewrite the loader looks it up at GLIBC_2.3: some of
		// glibc 2.4's new versions (sys_errlist's) every 2.3 has there.
		const BuildSet by_glibc = builds_binding("libc.so.6", glibc_2_3_name, function);
		if ((by_glibc & builds_of_2_3) == builds_of_2_3)
			continue;
		if (supplied(function)) {
			assessment.needs_compatibility_library = true;
			continue;
		}
		assessment.unsupplied.insert(function);
		refuse(assessment, every_build & ~by_glibc,
		       "binds " + function +
			       " of glibc 2.4, which the compatibility library does not supply");
	}
	return rewritten;
}

// Code built with the stack protector reads its guard at %gs:0x14, which
// LinuxThreads without TLS sets up only for libpthread.so.0: a program that
// does not load it dies of SIGSEGV at its first protected function. A
// library is left to the program that loads it (the report says so).
void assess_stack_guard(const LibraryFacts &facts, Assessment &assessment)
{
	const auto &at_2_4 = assessment.at_2_4;
	assessment.stack_protected =
		std::find(at_2_4.begin(), at_2_4.end(), "__stack_chk_fail") != at_2_4.end();
	// librt.so.1 of every build loads libpthread.so.0 itself.
	for (const char *file : {"libpthread.so.0", "librt.so.1"})
		assessment.loads_libpthread |=
			std::find(facts.needed.begin(), facts.needed.end(), file) != facts.needed.end();
	if (facts.program && assessment.stack_protected && !assessment.loads_libpthread)
		refuse(assessment, builds_without_tls(),
		       "its stack-protected code reads its guard at %gs:0x14, which that glibc sets up only "
		       "with libpthread.so.0 (it dies of SIGSEGV)");
}

// A program is the program a condition asks for, or not: the first of
// glibc's libraries it needs is searched first.
void settle_conditions(const LibraryFacts &facts, Assessment &assessment)
{
	if (!facts.program)
		return;
	const auto first = std::find_first_of(facts.needed.begin(), facts.needed.end(),
					      std::begin(glibc_order), std::end(glibc_order));
	for (const Assessment::Condition &condition : assessment.conditions)
		if (first == facts.needed.end() || *first != condition.home)
			refuse(assessment, condition.builds,
			       condition.why + ", which it loads after libc.so.6");
	assessment.conditions.clear();
}

// Every refusal of all of glibc 2.3 is a reason it cannot load at all.
void settle_refusals(Assessment &assessment)
{
	for (const auto &[reason, builds] : assessment.refusals) {
		assessment.loads &= ~builds;
		if ((builds & builds_of_2_3) == builds_of_2_3)
			assessment.reasons.push_back(reason);
	}
	if (!assessment.thread_local_storage.empty())
		assessment.loads &= ~builds_without_tls();
}

// The oldest release it loads on: past OLDEST, the release of its versions,
// no release all of whose builds refuse it. The newest where a build of 2.4
// refuses it, or it binds glibc's private symbols.
void settle_releases(Assessment &assessment, Release oldest)
{
	const Release newest_build = release_of_build(std::size(glibc_builds) - 1);
	for (unsigned n = 0; n < std::size(glibc_builds); ++n) {
		const Release release = release_of_build(n);
		if (release < oldest)
			continue;
		const BuildSet at_release = builds_from(release) & ~builds_from(next_release(release));
		if ((assessment.loads & at_release) != 0)
			break;
		oldest = next_release(release);
	}
	assessment.oldest = (assessment.loads & builds_from(oldest)) != 0 ? oldest : release_of_build(0);
	Release newest;
	for (unsigned n = 0; n < std::size(glibc_builds); ++n)
		if ((assessment.loads & 1u << n) != 0)
			newest = std::max(newest, release_of_build(n));
	if (newest < newest_build || !assessment.private_symbols.empty())
		if (assessment.newest.empty() || newest < assessment.newest)
			assessment.newest = newest;
}

} // namespace

Assessment assess(const LibraryFacts &facts, const CarriedRuntime &carries, const Neighbours &neighbours)
{
	Assessment assessment;
	Release oldest = {2, 3};
	CarriedNeeds carried_needs;
	const bool needs_rewrite =
		assess_needs(facts, carries, neighbours, assessment, oldest, carried_needs);
	assess_carried(carried_needs, carries, assessment, oldest);
	assess_neighbours(facts, neighbours, assessment, oldest);
	const bool rewritten = assess_bindings(facts, assessment);
	assess_format(facts, assessment.reasons);
	if (uses_thread_local_storage(facts))
		assessment.thread_local_storage = "uses thread-local storage";
	assess_stack_guard(facts, assessment);
	settle_conditions(facts, assessment);
	settle_refusals(assessment);
	// One neighbour reached by two roads brings its conditions twice.
	auto &conditions = assessment.conditions;
	for (size_t n = 0; n < conditions.size(); ++n)
		for (size_t later = conditions.size() - 1; later > n; --later)
			if (conditions[later].why == conditions[n].why) {
				conditions[n].builds |= conditions[later].builds;
				conditions.erase(conditions.begin() + long(later));
			}
	std::sort(assessment.private_symbols.begin(), assessment.private_symbols.end());
	assessment.private_symbols.erase(
		std::unique(assessment.private_symbols.begin(), assessment.private_symbols.end()),
		assessment.private_symbols.end());
	assessment.rewrite = needs_rewrite ? Assessment::Rewrite::needed
			     : rewritten   ? Assessment::Rewrite::done
					   : Assessment::Rewrite::none;
	assessment.from_versions = oldest;
	if (assessment.can_load()) {
		settle_releases(assessment, oldest);
		const auto &at_2_4 = assessment.at_2_4;
		assessment.false_stack_aborts =
			std::find(at_2_4.begin(), at_2_4.end(), "__stack_chk_fail") != at_2_4.end() &&
			assessment.oldest < Release{2, 3, 4};
	}
	return assessment;
}

bool is_glibc_own(const LibraryFacts &facts)
{
	return facts.gconv_module || (!facts.soname.empty() && is_glibc_library(facts.soname)) ||
	       std::any_of(facts.definitions.begin(), facts.definitions.end(),
			   [](const std::string &version) { return version.rfind("GLIBC_2.", 0) == 0; });
}

namespace {

// Whether a build can take NAME into its list (CMakeLists.txt holds them to
// the same).
bool buildable(const std::string &name)
{
	if (name.empty() || name == "." || name == "..")
		return false;
	for (const char c : name)
		if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '+' && c != '-')
			return false;
	return true;
}

// The name vernudge is to open a file by: the one libraries load it by,
// else its own soname, else its first name.
const std::string &name_to_rewrite(const Member &member, const std::set<std::string> &loaded_names)
{
	for (const std::string &name : member.names)
		if (loaded_names.count(name) != 0)
			return name;
	for (const std::string &name : member.names)
		if (name == member.facts.soname)
			return name;
	return member.names.front();
}

} // namespace

// vernudge opens the names of the folder it runs in, so each folder gets a
// build of its own.
TreeAdvice advise(const std::vector<Folder> &folders)
{
	TreeAdvice tree;
	std::set<std::string> loaded_names;
	for (const Folder &folder : folders)
		for (const Member &member : folder.members)
			loaded_names.insert(member.facts.needed.begin(), member.facts.needed.end());
	for (const Folder &folder : folders) {
		FolderAdvice advice{folder.path, {}, {}, {}, {}};
		std::set<std::string> present, rewritten;
		for (const Member &member : folder.members) {
			present.insert(member.names.begin(), member.names.end());
			const std::string &name = name_to_rewrite(member, loaded_names);
			if (member.assessment.rewrite != Assessment::Rewrite::needed || member.glibc_own)
				continue;
			tree.any_needs_rewrite = true;
			if (!buildable(name)) {
				advice.unbuildable.push_back(name);
				continue;
			}
			advice.build_for.push_back(name);
			rewritten.insert(member.names.begin(), member.names.end());
		}
		std::sort(advice.build_for.begin(), advice.build_for.end());
		for (const Member &member : folder.members) {
			if (member.glibc_own)
				continue;
			const bool is_rewritten = rewritten.count(member.names.front()) != 0;
			for (const std::string &needed : member.facts.needed) {
				if (rewritten.count(needed) != 0 || is_glibc_library(needed))
					continue;
				if (present.count(needed) == 0)
					advice.missing.insert(needed);
				else if (is_rewritten)
					advice.carry.insert(needed);
			}
		}
		if (!advice.build_for.empty())
			tree.any_buildable = true;
		tree.folders.push_back(advice);
	}
	return tree;
}
