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

// A file's facts and their judgement, when it is a library that reads whole.
struct Checked {
	ExitStatus status = ExitStatus::every_library_loads;
	bool is_library = false;
	LibraryFacts facts;
	Assessment assessment;
};

// Checks the file at PATH, read piece by piece. IN_A_FOLDER: found by a
// folder's search, where a file that is no library at all is only named,
// and CARRIES is the C++ runtime beside it.
Checked check_file(const std::string &path, bool in_a_folder, const CarriedRuntime &carries = {})
{
	Checked checked;
	// Not blocking: a FIFO opens at once, to be turned down below.
	const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
	struct stat status;
	if (fd < 0 || fstat(fd, &status) != 0) {
		checked.status = cannot_read(path, strerror(errno));
		if (fd >= 0)
			close(fd);
		return checked;
	}
	if (!S_ISREG(status.st_mode)) {
		const std::string why = std::string(kind_of(status.st_mode)) + ", not a library";
		checked.status = cannot_read(path, why.c_str());
		close(fd);
		return checked;
	}
	// The reader counts in size_t; a file past it is said as stat would say it.
	if (uintmax_t(status.st_size) > SIZE_MAX) {
		checked.status = cannot_read(path, strerror(EOVERFLOW));
		close(fd);
		return checked;
	}
	const auto error = read_library(file_reader(fd), size_t(status.st_size), checked.facts);
	close(fd);
	if (error) {
		if (in_a_folder && error->kind == ReadError::Kind::no_library) {
			printf("%s: not a library (%s)\n", shown(path).c_str(), error->why.c_str());
			return checked;
		}
		printf("%s: cannot be read as an i386 library: %s\n", shown(path).c_str(),
		       error->why.c_str());
		checked.status = ExitStatus::a_file_unreadable;
		return checked;
	}
	checked.is_library = true;
	checked.assessment = assess(checked.facts, carries);
	const bool needs_rewrite = checked.assessment.rewrite == Assessment::Rewrite::needed;
	print_assessment(path, checked.assessment, needs_rewrite ? signature_beside(path) : "");
	checked.status = checked.assessment.can_load() ? ExitStatus::every_library_loads
						       : ExitStatus::a_library_cannot_load;
	return checked;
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

// Checks the libraries of FOLDER, then of the folders below it, each of
// which gets a Folder of its own in FOLDERS.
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
	std::vector<std::string> below;
	for (const std::string &name : names) {
		const std::string path = folder + "/" + name;
		struct stat status;
		if (lstat(path.c_str(), &status) != 0) {
			printf("%s: cannot be looked at: %s\n", shown(path).c_str(), strerror(errno));
			worst = worse(worst, ExitStatus::a_file_unreadable);
			continue;
		}
		if (S_ISDIR(status.st_mode)) {
			below.push_back(path);
			continue;
		}
		if (name.find(".so") == std::string::npos)
			continue;
		// A link to a file the folder has under another name is that file.
		if (S_ISLNK(status.st_mode) && stat(path.c_str(), &status) != 0) {
			worst = worse(worst, cannot_read(path, strerror(errno)));
			continue;
		}
		const auto same =
			std::find_if(here.members.begin(), here.members.end(), [&](const Member &member) {
				return member.device == status.st_dev && member.inode == status.st_ino;
			});
		if (same != here.members.end()) {
			printf("%s: the same file as %s\n", shown(path).c_str(),
			       shown(same->names.front()).c_str());
			same->names.push_back(name);
			continue;
		}
		Checked checked = check_file(path, true, carries);
		worst = worse(worst, checked.status);
		if (checked.is_library)
			here.members.push_back({{name},
						status.st_dev,
						status.st_ino,
						std::move(checked.facts),
						std::move(checked.assessment)});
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
	return check_file(path, false).status;
}

ExitStatus check_tree(const std::string &top)
{
	std::vector<Folder> folders;
	const ExitStatus status = check_folder(top, folders);
	print_advice(top, advise(folders), status != ExitStatus::a_file_unreadable);
	return status;
}
