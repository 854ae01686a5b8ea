#include "walk.h"

#include "assess.h"
#include "elf_reader.h"
#include "report.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ExitStatus worse(ExitStatus a, ExitStatus b)
{
	return std::max(a, b);
}

namespace {

// What a file that is no regular one is, for the line that says it is not read.
const char *kind_of(mode_t mode)
{
	if (S_ISDIR(mode))
		return "a folder";
	if (S_ISFIFO(mode))
		return "a FIFO";
	if (S_ISCHR(mode) || S_ISBLK(mode))
		return "a device";
	if (S_ISSOCK(mode))
		return "a socket";
	return "no regular file";
}

ExitStatus cannot_read(const std::string &path, const char *why)
{
	printf("%s: cannot be read: %s\n", shown(path).c_str(), why);
	return ExitStatus::a_file_unreadable;
}

// NSS signs some of its libraries in a file beside each (libfoo.so,
// libfoo.chk), which the rewrite's changed bytes no longer match. Its path,
// where there is one.
std::string signature_beside(const std::string &path)
{
	const std::string suffix = ".so";
	if (path.size() <= suffix.size() ||
	    path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
		return "";
	const std::string signature = path.substr(0, path.size() - suffix.size()) + ".chk";
	struct stat status;
	return lstat(signature.c_str(), &status) == 0 ? signature : "";
}

// Reads the open file FD piece by piece.
FileReader file_reader(int fd)
{
	return [fd](size_t offset, void *to, size_t length) {
		size_t done = 0;
		while (done < length) {
			const ssize_t got = pread(fd, static_cast<char *>(to) + done, length - done,
						  off_t(offset + done));
			if (got <= 0)
				break;
			done += size_t(got);
		}
		return done;
	};
}

// The facts of the library at PATH, where it is a regular file that reads
// whole; else none, and no word: its own check says why.
std::optional<LibraryFacts> quiet_facts(const std::string &path)
{
	const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
	if (fd < 0)
		return std::nullopt;
	std::optional<LibraryFacts> facts;
	struct stat status;
	if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && uintmax_t(status.st_size) <= SIZE_MAX) {
		LibraryFacts read;
		if (!read_library(file_reader(fd), size_t(status.st_size), read))
			facts = std::move(read);
	}
	close(fd);
	return facts;
}

// What reading a file gave: its facts where it is a library or a program
// that reads whole, else the line that says why not, if any.
struct Read {
	ExitStatus status = ExitStatus::every_library_loads;
	std::optional<LibraryFacts> facts;
	std::string line;
};

// How a file's name bears on what is said of it.
enum class Found {
	// Given by name: whatever it is, it was meant as a library.
	by_name,
	// Found by a folder's search under a library's name: a file that is no
	// library at all (a linker script) is only named.
	as_a_library,
	// Found by a folder's search under any other name: only an i386 ELF
	// file that a loader loads or starts counts, and only such a file that
	// cannot be read whole is named.
	as_any_file,
};

// Reads the file at PATH piece by piece.
Read read_file(const std::string &path, Found found)
{
	Read read;
	const auto fail = [&](const std::string &why) {
		read.line = shown(path) + ": cannot be read: " + why;
		read.status = ExitStatus::a_file_unreadable;
		return read;
	};
	// Not blocking: a FIFO opens at once, to be turned down below.
	const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
	struct stat status;
	if (fd < 0 || fstat(fd, &status) != 0) {
		const int error = errno;
		if (fd >= 0)
			close(fd);
		return fail(strerror(error));
	}
	if (!S_ISREG(status.st_mode)) {
		close(fd);
		return fail(std::string(kind_of(status.st_mode)) + ", not a library");
	}
	// The reader counts in size_t; a file past it is said as stat would say it.
	if (uintmax_t(status.st_size) > SIZE_MAX) {
		close(fd);
		return fail(strerror(EOVERFLOW));
	}
	LibraryFacts facts;
	const auto error = read_library(file_reader(fd), size_t(status.st_size), facts);
	close(fd);
	if (!error) {
		read.facts = std::move(facts);
		return read;
	}
	if (found == Found::as_any_file && error->kind != ReadError::Kind::unreadable)
		return read;
	if (found != Found::by_name && error->kind == ReadError::Kind::no_library) {
		read.line = shown(path) + ": not a library (" + error->why + ")";
		return read;
	}
	read.line = shown(path) + ": cannot be read as an i386 library: " + error->why;
	read.status = ExitStatus::a_file_unreadable;
	return read;
}

// Prints the judgement of a library or program that read whole; its status.
ExitStatus print_checked(const std::string &path, const Assessment &assessment)
{
	const bool needs_rewrite = assessment.rewrite == Assessment::Rewrite::needed;
	print_assessment(path, assessment, needs_rewrite ? signature_beside(path) : "");
	return assessment.can_load() ? ExitStatus::every_library_loads : ExitStatus::a_library_cannot_load;
}

// The names in FOLDER but "." and "..", sorted; false where it cannot be
// read whole. readdir's null is the end only where errno stays 0: a folder
// read in part is no empty folder.
bool list_folder(const std::string &folder, std::vector<std::string> &names)
{
	DIR *directory = opendir(folder.c_str());
	if (directory == nullptr)
		return false;
	for (;;) {
		errno = 0;
		const dirent *entry = readdir(directory);
		if (entry == nullptr)
			break;
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	const int error = errno;
	closedir(directory);
	errno = error;
	std::sort(names.begin(), names.end());
	return error == 0;
}

// The members of a folder judged as the loader meets them: each with the
// neighbours it loads from there, each once, a loop of needs taken as it
// stands.
class FolderJudge {
public:
	FolderJudge(std::vector<Member> &members, const CarriedRuntime &carries)
	    : members_(members), carries_(carries), state_(members.size(), State::unjudged)
	{
	}

	const Assessment &judge(size_t n)
	{
		if (state_[n] == State::unjudged) {
			state_[n] = State::judging;
			members_[n].assessment =
				assess(members_[n].facts, carries_,
				       [this](const std::string &name) { return neighbour(name); });
			members_[n].glibc_own = is_glibc_own(members_[n].facts);
			state_[n] = State::judged;
		}
		return members_[n].assessment;
	}

private:
	enum class State { unjudged, judging, judged };

	std::optional<Neighbour> neighbour(const std::string &name)
	{
		for (size_t n = 0; n < members_.size(); ++n) {
			const auto &names = members_[n].names;
			if (std::find(names.begin(), names.end(), name) == names.end())
				continue;
			if (state_[n] == State::judging)
				return Neighbour{&members_[n].facts, nullptr};
			return Neighbour{&members_[n].facts, &judge(n)};
		}
		return std::nullopt;
	}

	std::vector<Member> &members_;
	const CarriedRuntime &carries_;
	std::vector<State> state_;
};

// Checks the libraries and programs of FOLDER, then of the folders below
// it, each of which gets a Folder of its own in FOLDERS. All of a folder is
// read before any of it is judged: a library is judged with its neighbours.
ExitStatus check_folder(const std::string &folder, std::vector<Folder> &folders)
{
	std::vector<std::string> names;
	if (!list_folder(folder, names))
		return cannot_read(folder, strerror(errno));
	// The C++ runtime carried here, which its libraries load in place of
	// the old system's.
	CarriedRuntime carries;
	for (const std::string &name : names)
		if (is_runtime(name))
			if (auto facts = quiet_facts(folder + "/" + name))
				carries.emplace(name, std::move(*facts));
	ExitStatus worst = ExitStatus::every_library_loads;
	Folder here{folder, {}};
	// What to say of each file, in order: a line, or a member's judgement.
	struct Said {
		std::string line;
		size_t member;
	};
	const size_t no_member = SIZE_MAX;
	std::vector<Said> said;
	std::vector<std::string> below;
	for (const std::string &name : names) {
		const std::string path = folder + "/" + name;
		struct stat status;
		if (lstat(path.c_str(), &status) != 0) {
			said.push_back(
				{shown(path) + ": cannot be looked at: " + strerror(errno), no_member});
			worst = worse(worst, ExitStatus::a_file_unreadable);
			continue;
		}
		if (S_ISDIR(status.st_mode)) {
			below.push_back(path);
			continue;
		}
		const bool library_name = name.find(".so") != std::string::npos;
		// A link to a file the folder has under another name is that file.
		if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0) {
			if (library_name) {
				said.push_back(
					{shown(path) + ": cannot be read: " + strerror(errno), no_member});
				worst = worse(worst, ExitStatus::a_file_unreadable);
			}
			continue;
		}
		if (!library_name && !S_ISREG(status.st_mode))
			continue;
		const auto same =
			std::find_if(here.members.begin(), here.members.end(), [&](const Member &member) {
				return member.device == status.st_dev && member.inode == status.st_ino;
			});
		if (same != here.members.end()) {
			said.push_back({shown(path) + ": the same file as " + shown(same->names.front()),
					no_member});
			same->names.push_back(name);
			continue;
		}
		Read read = read_file(path, library_name ? Found::as_a_library : Found::as_any_file);
		worst = worse(worst, read.status);
		if (!read.line.empty())
			said.push_back({read.line, no_member});
		if (read.facts) {
			said.push_back({path, here.members.size()});
			here.members.push_back(
				{{name}, status.st_dev, status.st_ino, std::move(*read.facts), {}});
		}
	}
	FolderJudge judge(here.members, carries);
	for (const Said &saying : said) {
		if (saying.member == no_member)
			printf("%s\n", saying.line.c_str());
		else
			worst = worse(worst, print_checked(saying.line, judge.judge(saying.member)));
	}
	if (!here.members.empty())
		folders.push_back(std::move(here));
	for (const std::string &path : below)
		worst = worse(worst, check_folder(path, folders));
	return worst;
}

} // namespace

ExitStatus check_library(const std::string &path)
{
	const Read read = read_file(path, Found::by_name);
	if (!read.line.empty())
		printf("%s\n", read.line.c_str());
	if (!read.facts)
		return read.status;
	return print_checked(path, assess(*read.facts));
}

ExitStatus check_tree(const std::string &top)
{
	std::vector<Folder> folders;
	const ExitStatus status = check_folder(top, folders);
	print_advice(top, advise(folders), status != ExitStatus::a_file_unreadable);
	return status;
}
