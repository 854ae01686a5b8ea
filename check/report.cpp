#include "report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

namespace {

// The length of the UTF-8 character of a printable code point (U+00A0 and
// up) that starts TEXT, or 0: C1 controls (CSI is c2 9b), overlong forms,
// surrogates and stray bytes all give 0.
size_t printable_utf8_length(const unsigned char *text, size_t left)
{
	const unsigned char lead = text[0];
	size_t length;
	uint32_t code;
	if (lead >= 0xc2 && lead <= 0xdf)
		length = 2, code = lead & 0x1f;
	else if (lead >= 0xe0 && lead <= 0xef)
		length = 3, code = lead & 0x0f;
	else if (lead >= 0xf0 && lead <= 0xf4)
		length = 4, code = lead & 0x07;
	else
		return 0;
	if (left < length)
		return 0;
	for (size_t n = 1; n < length; ++n) {
		if ((text[n] & 0xc0) != 0x80)
			return 0;
		code = code << 6 | (text[n] & 0x3f);
	}
	const uint32_t least[] = {0, 0, 0xa0, 0x800, 0x10000};
	if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
		return 0;
	return length;
}

// ", with NPTL, not with LinuxThreads": the kinds of thread library of which
// no build from OLDEST to NEWEST loads it, where there are some. Without TLS
// is left to its own line for a library that uses thread-local storage.
std::string threads_clause(const Assessment &assessment)
{
	BuildSet range = builds_from(assessment.oldest);
	if (!assessment.newest.empty())
		range &= ~builds_from(next_release(assessment.newest));
	if (!assessment.thread_local_storage.empty())
		range &= ~builds_without_tls();
	const struct {
		Threads threads;
		const char *name;
	} kinds[] = {
		{Threads::nptl, "NPTL"},
		{Threads::linuxthreads_tls, "LinuxThreads built with TLS"},
		{Threads::linuxthreads, "LinuxThreads without TLS"},
	};
	std::vector<const char *> with, without;
	for (const auto &kind : kinds) {
		BuildSet of_kind = 0;
		for (unsigned n = 0; n < std::size(glibc_builds); ++n)
			if (glibc_builds[n].threads == kind.threads)
				of_kind |= 1u << n;
		if ((range & of_kind) == 0)
			continue;
		((assessment.loads & range & of_kind) != 0 ? with : without).push_back(kind.name);
	}
	if (without.empty())
		return "";
	const auto joined = [](const std::vector<const char *> &names, const char *last) {
		std::string text;
		for (size_t n = 0; n < names.size(); ++n)
			text += std::string(n == 0 ? "" : n + 1 == names.size() ? last : ", ") + names[n];
		return text;
	};
	// Neither kind of LinuxThreads is "LinuxThreads".
	const auto tls = std::find(without.begin(), without.end(), kinds[1].name);
	const auto no_tls = std::find(without.begin(), without.end(), kinds[2].name);
	if (tls != without.end() && no_tls != without.end()) {
		*tls = "LinuxThreads";
		without.erase(no_tls);
	}
	return ", with " + joined(with, " and ") + ", not with " + joined(without, " or ");
}

const char *rewrite_text(Assessment::Rewrite rewrite)
{
	switch (rewrite) {
	case Assessment::Rewrite::needed: return "needs the rewrite";
	case Assessment::Rewrite::done: return "has had the rewrite";
	case Assessment::Rewrite::none: break;
	}
	return "needs no rewrite";
}

} // namespace

std::string shown(const std::string &text)
{
	std::string out;
	const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
	for (size_t at = 0; at < text.size();) {
		const unsigned char byte = bytes[at];
		if (byte == '\\')
			out += "\\\\";
		else if (byte == '\n')
			out += "\\n";
		else if (byte == '\t')
			out += "\\t";
		else if (byte >= 0x20 && byte < 0x7f)
			out += static_cast<char>(byte);
		else if (const size_t length = printable_utf8_length(bytes + at, text.size() - at)) {
			out.append(text, at, length);
			at += length;
			continue;
		} else {
			char octal[5];
			snprintf(octal, sizeof octal, "\\%03o", byte);
			out += octal;
		}
		++at;
	}
	return out;
}

void print_assessment(const std::string &path, const Assessment &assessment, const std::string &signature)
{
	const std::string escaped = shown(path);
	const char *name = escaped.c_str();
	printf("%s: %s\n", name, rewrite_text(assessment.rewrite));
	if (!signature.empty())
		printf("%s: its signature will no longer match: re-sign with shlibsign, or FIPS mode "
		       "fails (%s)\n",
		       name, shown(signature).c_str());
	if (!assessment.at_2_4.empty()) {
		std::string list;
		for (const std::string &function : assessment.at_2_4)
			list += (list.empty() ? "" : ", ") + function +
				(assessment.unsupplied.count(function) == 0 ? "" : " (NOT SUPPLIED)");
		printf("%s: binds these of glibc 2.4: %s\n", name, shown(list).c_str());
	}
	if (!assessment.runtime.empty())
		printf("%s: %s\n", name, shown(assessment.runtime).c_str());
	for (const std::string &line : assessment.carried)
		printf("%s: %s\n", name, shown(line).c_str());
	for (const auto &[file, versions] : assessment.others)
		printf("%s: needs these versions of %s: %s\n", name, shown(file).c_str(),
		       shown(versions).c_str());
	for (const std::string &reason : assessment.reasons)
		printf("%s: cannot load on glibc 2.3: %s\n", name, shown(reason).c_str());
	if (!assessment.reasons.empty())
		return;
	// Where it loads somewhere, builds refused for want of a version the
	// line below names go unsaid.
	const BuildSet said = assessment.can_load() ? builds_from(assessment.from_versions) : every_build;
	for (const auto &[reason, builds] : assessment.refusals)
		if ((builds & said) != 0)
			printf("%s: cannot load on %s: %s\n", name, builds_text(builds & said).c_str(),
			       shown(reason).c_str());
	if (!assessment.can_load())
		return;
	for (const Assessment::Condition &condition : assessment.conditions)
		if ((condition.builds & assessment.loads) != 0)
			printf("%s: on %s: %s: it loads in a program that loads %s before libc.so.6\n", name,
			       builds_text(condition.builds & assessment.loads).c_str(),
			       shown(condition.why).c_str(), condition.home.c_str());
	if (!assessment.thread_local_storage.empty())
		printf("%s: %s: a glibc built without it (LinuxThreads alone) cannot load it\n", name,
		       shown(assessment.thread_local_storage).c_str());
	if (assessment.stack_protected && !assessment.loads_libpthread &&
	    (assessment.loads & builds_without_tls()) != 0)
		printf("%s: on a glibc built without TLS (LinuxThreads alone), its stack-protected functions "
		       "die of "
		       "SIGSEGV in a process that has not loaded libpthread.so.0\n",
		       name);
	if (!assessment.private_symbols.empty()) {
		std::string list;
		for (const std::string &symbol : assessment.private_symbols)
			list += (list.empty() ? "" : ", ") + symbol;
		printf("%s: binds glibc's private symbols (GLIBC_PRIVATE), which another release may lack: "
		       "%s\n",
		       name, shown(list).c_str());
	}
	const std::string upto =
		assessment.newest.empty() ? " or later" : " to " + release_text(assessment.newest);
	printf("%s: can load on glibc %s%s%s%s\n", name, release_text(assessment.oldest).c_str(),
	       upto.c_str(),
	       assessment.needs_compatibility_library ? " with the compatibility library preloaded" : "",
	       threads_clause(assessment).c_str());
	if (assessment.false_stack_aborts)
		printf("%s: on glibc 2.3.2, its stack-protected functions can abort falsely when a thread "
		       "ends (see the README)\n",
		       name);
}

void print_advice(const std::string &top, const TreeAdvice &tree, bool read_whole)
{
	for (const FolderAdvice &folder : tree.folders) {
		const std::string escaped = shown(folder.path);
		const char *path = escaped.c_str();
		for (const std::string &name : folder.unbuildable)
			printf("%s/%s: a name vernudge cannot be built for (only letters, digits and . _ + "
			       "-): "
			       "left off the list; rename it to rewrite it\n",
			       path, shown(name).c_str());
		std::string value;
		for (const std::string &name : folder.build_for)
			value += (value.empty() ? "" : ";") + name;
		if (!value.empty())
			printf("%s: build vernudge for VERNUDGE_LIBRARIES=\"%s\"\n", path, value.c_str());
		std::string carry, absent;
		for (const std::string &name : folder.carry)
			carry += " " + shown(name);
		for (const std::string &name : folder.missing)
			absent += " " + shown(name);
		if (!carry.empty())
			printf("%s: carry along unchanged:%s\n", path, carry.c_str());
		if (!absent.empty())
			printf("%s: needed but not in the folder:%s\n", path, absent.c_str());
	}
	// What could not be read may hold libraries: no word of the whole tree then.
	const char *where = read_whole ? "in it or below" : "in what could be read of it";
	if (tree.folders.empty())
		printf("%s: no library %s\n", shown(top).c_str(), where);
	else if (!tree.any_needs_rewrite)
		printf("%s: no library %s needs the rewrite\n", shown(top).c_str(), where);
	else if (!tree.any_buildable)
		printf("%s: no library that needs the rewrite has a name vernudge can be built for\n",
		       shown(top).c_str());
}
