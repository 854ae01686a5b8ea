#include "assess.h"

#include <algorithm>
#include <cctype>

namespace {

// LIST, "a, b", with ITEM added.
void append(std::string &list, const std::string &item)
{
	list += (list.empty() ? "" : ", ") + item;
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

// The versions FACTS needs of other libraries, into ASSESSMENT and OLDEST,
// and of the runtime its folder CARRIES into CARRIED_NEEDS; whether it
// needs the rewrite.
bool assess_needs(const LibraryFacts &facts, const CarriedRuntime &carries, Assessment &assessment,
		  Release &oldest, CarriedNeeds &carried_needs)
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
		if (need.version.rfind("GLIBC_", 0) != 0) {
			// A version named after the library itself is no more than its name.
			if (need.version != need.file)
				append(assessment.others[need.file], need.version);
			continue;
		}
		const Release release = old_release(need.version);
		if (need.version == glibc_2_4_name) {
			if (renamed_there(need.file))
				needs_rewrite = true;
			else
				reasons.push_back(
					"needs GLIBC_2.4 of " + need.file +
					", which never defined GLIBC_2.3, the rewrite's name for it");
		} else if (!release.empty()) {
			oldest = std::max(oldest, release);
		} else {
			append((names_a_later_glibc(need.version) ? newer : undefined)[need.file],
			       need.version);
		}
	}
	for (const auto &[file, versions] : newer)
		reasons.push_back("needs versions of " + file + " newer than glibc 2.4: " + versions);
	for (const auto &[file, versions] : undefined)
		reasons.push_back("needs versions of " + file + " that no glibc 2.3 defines: " + versions);
	assess_runtime(runtime, runtime_need, assessment);
	return needs_rewrite;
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
		if (!runtime.can_load()) {
			assessment.reasons.push_back("needs the " + file +
						     " its folder carries, which cannot load on glibc 2.3");
			continue;
		}
		oldest = std::max(oldest, runtime.oldest);
		assessment.needs_compatibility_library |= runtime.needs_compatibility_library;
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

// Its own thread-local data, or another's reached through the loader: a
// glibc 2.3 built without TLS (LinuxThreads alone) refuses both.
bool uses_thread_local_storage(const LibraryFacts &facts)
{
	return facts.thread_local_data ||
	       std::any_of(facts.bound.begin(), facts.bound.end(), [](const BoundSymbol &bound) {
		       return bound.name == "___tls_get_addr" || bound.name == "__tls_get_addr";
	       });
}

// The functions FACTS binds at glibc 2.4, sorted, once each, into AT_2_4;
// whether some of them are bound at the rewrite's GLIBC_2.3.
bool assess_bindings(const LibraryFacts &facts, std::vector<std::string> &at_2_4)
{
	bool rewritten = false;
	for (const BoundSymbol &bound : facts.bound) {
		if (bound.version == glibc_2_4_name && renamed_there(bound.file))
			at_2_4.push_back(bound.name);
		else if (bound.version == "GLIBC_2.3" && supplied(bound.name)) {
			rewritten = true;
			at_2_4.push_back(bound.name);
		}
	}
	std::sort(at_2_4.begin(), at_2_4.end());
	at_2_4.erase(std::unique(at_2_4.begin(), at_2_4.end()), at_2_4.end());
	return rewritten;
}

} // namespace

Assessment assess(const LibraryFacts &facts, const CarriedRuntime &carries)
{
	Assessment assessment;
	Release oldest = {2, 3};
	CarriedNeeds carried_needs;
	const bool needs_rewrite = assess_needs(facts, carries, assessment, oldest, carried_needs);
	assess_carried(carried_needs, carries, assessment, oldest);
	const bool rewritten = assess_bindings(facts, assessment.at_2_4);
	assessment.needs_compatibility_library |= !assessment.at_2_4.empty();
	assess_format(facts, assessment.reasons);
	for (const std::string &function : assessment.at_2_4)
		if (!supplied(function))
			assessment.reasons.push_back(
				"binds " + function +
				" of glibc 2.4, which the compatibility library does not supply");
	if (uses_thread_local_storage(facts))
		assessment.thread_local_storage = "uses thread-local storage";
	assessment.rewrite = needs_rewrite ? Assessment::Rewrite::needed
			     : rewritten   ? Assessment::Rewrite::done
					   : Assessment::Rewrite::none;
	if (assessment.can_load()) {
		assessment.oldest = oldest;
		const auto &at_2_4 = assessment.at_2_4;
		assessment.false_stack_aborts =
			std::find(at_2_4.begin(), at_2_4.end(), "__stack_chk_fail") != at_2_4.end() &&
			oldest < Release{2, 3, 4};
	}
	return assessment;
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
			if (member.assessment.rewrite != Assessment::Rewrite::needed ||
			    is_glibc_library(name))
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
			if (rewritten.count(member.names.front()) == 0)
				continue;
			for (const std::string &needed : member.facts.needed) {
				if (rewritten.count(needed) != 0 || is_glibc_library(needed))
					continue;
				(present.count(needed) != 0 ? advice.carry : advice.missing).insert(needed);
			}
		}
		if (!advice.build_for.empty())
			tree.any_buildable = true;
		tree.folders.push_back(advice);
	}
	return tree;
}
