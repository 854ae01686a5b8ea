// Usage: fallbacks FOLDER
// Calls every function of the compatibility library, linked in statically
// with its names prefixed by compat_ (libc.a has some of them too), on the
// files the test laid out in FOLDER (its working directory), and
// prints one line per case: "case: result". Run plainly and under the
// launcher that gives only Linux 2.6.0's system calls, the same cases show
// the kernel's calls and the fallbacks. It sets up and checks with the
// kernel's oldest calls, which every kernel has.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <wchar.h>

extern "C" {
int compat_openat64(int dirfd, const char *path, int flags, ...);
int compat_unlinkat(int dirfd, const char *path, int flags);
ssize_t compat_readlinkat(int dirfd, const char *path, char *target, size_t size);
DIR *compat_fdopendir(int fd);
int compat_inotify_init();
int compat_inotify_add_watch(int fd, const char *path, uint32_t mask);
int compat_inotify_rm_watch(int fd, int watch);
int compat_unshare(int flags);
wchar_t *compat___wmemcpy_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room);
wchar_t *compat___wmemmove_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room);
void compat___syslog_chk(int priority, int flag, const char *format, ...);
void compat___stack_chk_fail();
}

namespace {

std::string folder;

int old_open(const char *path, int flags)
{
	return syscall(SYS_open, path, flags, 0);
}

std::string failure()
{
	const char *name = strerrorname_np(errno);
	return std::string("-1 ") + (name != nullptr ? name : "?");
}

// What a descriptor from an open holds, or why there is none.
std::string contents(int fd)
{
	if (fd < 0)
		return failure();
	char buffer[64];
	const long got = syscall(SYS_read, fd, buffer, sizeof buffer);
	syscall(SYS_close, fd);
	return got < 0 ? "read failed" : std::string(buffer, got);
}

std::string link_target(ssize_t length, const char *buffer)
{
	return length < 0 ? failure() : std::string(buffer, length);
}

// The result of a removal, and whether the name is gone afterwards.
std::string removal(int result, const char *path)
{
	if (result < 0)
		return failure();
	return syscall(SYS_access, path, F_OK) < 0 && errno == ENOENT ? "0, gone" : "0, still there";
}

std::string octal(unsigned mode)
{
	char text[16];
	snprintf(text, sizeof text, "%04o", mode);
	return text;
}

std::string absolute(const char *name)
{
	return folder + "/" + name;
}

// Runs BODY in a child; the result is how the child ended and the first
// line of its standard error.
std::string in_child(void (*body)())
{
	fflush(stdout);
	int ends[2];
	if (syscall(SYS_pipe, ends) < 0)
		return "no pipe";
	const pid_t pid = fork();
	if (pid == 0) {
		dup2(ends[1], 2);
		body();
		_exit(0);
	}
	syscall(SYS_close, ends[1]);
	std::string said;
	char buffer[256];
	for (long got; (got = syscall(SYS_read, ends[0], buffer, sizeof buffer)) > 0;)
		said.append(buffer, got);
	syscall(SYS_close, ends[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	// The first line only: qemu-i386 adds one of its own about the signal.
	said = said.substr(0, said.find('\n'));
	const std::string end = WIFSIGNALED(status) ? sigabbrev_np(WTERMSIG(status))
						    : "exit " + std::to_string(WEXITSTATUS(status));
	return end + ", said \"" + said + "\"";
}

// readdir64: a 32-bit readdir meets ext4's 64-bit offsets under qemu-i386.
std::string listing(DIR *stream)
{
	std::set<std::string> names;
	errno = 0;
	while (const dirent64 *entry = readdir64(stream))
		names.insert(entry->d_name);
	if (errno != 0)
		return failure();
	std::string all;
	for (const std::string &name : names)
		all += (all.empty() ? "" : " ") + name;
	return all;
}

// fdopendir takes the descriptor over: dirfd gives it back, closedir closes
// it, and its close-on-exec flag stays as it was.
std::string stream_over(int fd)
{
	DIR *stream = compat_fdopendir(fd);
	if (stream == nullptr)
		return failure();
	std::string result = listing(stream);
	if (dirfd(stream) != fd)
		result += ", dirfd differs";
	if (syscall(SYS_fcntl64, fd, F_GETFD) != FD_CLOEXEC)
		result += ", close-on-exec lost";
	closedir(stream);
	if (syscall(SYS_fcntl64, fd, F_GETFD) >= 0 || errno != EBADF)
		result += ", descriptor left open";
	return result;
}

std::string watch(const char *path)
{
	const int fd = compat_inotify_init();
	if (fd < 0)
		return failure();
	const int watch = compat_inotify_add_watch(fd, path, IN_CREATE);
	if (watch < 0)
		return failure();
	const int removed = compat_inotify_rm_watch(fd, watch);
	syscall(SYS_close, fd);
	return removed < 0 ? failure() : "watched, removed";
}

std::string wide(const wchar_t *text, size_t count)
{
	std::string narrow;
	for (size_t n = 0; n < count; ++n)
		narrow += static_cast<char>(text[n]);
	return narrow;
}

void row(const char *name, const std::string &result)
{
	printf("%s: %s\n", name, result.c_str());
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: fallbacks FOLDER\n");
		return 2;
	}
	folder = argv[1];
	const int dir = old_open("d", O_RDONLY | O_DIRECTORY);
	const int file = old_open("plain", O_RDONLY);
	if (dir < 0 || file < 0) {
		perror("fallbacks: the test's files are missing");
		return 2;
	}
	char buffer[64];

	row("openat64 relative", contents(compat_openat64(dir, "f", O_RDONLY)));
	row("openat64 absolute", contents(compat_openat64(dir, absolute("d/f").c_str(), O_RDONLY)));
	row("openat64 AT_FDCWD", contents(compat_openat64(AT_FDCWD, "d/f", O_RDONLY)));
	row("openat64 through a link", contents(compat_openat64(dir, "l", O_RDONLY)));
	row("openat64 missing", contents(compat_openat64(dir, "missing", O_RDONLY)));
	row("openat64 empty path", contents(compat_openat64(dir, "", O_RDONLY)));
	row("openat64 closed directory", contents(compat_openat64(999, "f", O_RDONLY)));
	row("openat64 file as directory", contents(compat_openat64(file, "f", O_RDONLY)));
	const int created = compat_openat64(dir, "new", O_WRONLY | O_CREAT | O_EXCL, 0640);
	struct stat64 status;
	if (created < 0)
		row("openat64 create", failure());
	else if (syscall(SYS_fstat64, created, &status) == 0)
		row("openat64 create", "mode " + octal(status.st_mode & 07777));
	syscall(SYS_close, created);

	row("readlinkat relative", link_target(compat_readlinkat(dir, "l", buffer, sizeof buffer), buffer));
	row("readlinkat absolute",
	    link_target(compat_readlinkat(dir, absolute("d/l").c_str(), buffer, sizeof buffer), buffer));
	row("readlinkat AT_FDCWD",
	    link_target(compat_readlinkat(AT_FDCWD, "d/l", buffer, sizeof buffer), buffer));
	row("readlinkat not a link", link_target(compat_readlinkat(dir, "f", buffer, sizeof buffer), buffer));
	row("readlinkat closed directory",
	    link_target(compat_readlinkat(999, "l", buffer, sizeof buffer), buffer));

	row("unlinkat relative", removal(compat_unlinkat(dir, "new", 0), "d/new"));
	row("unlinkat absolute", removal(compat_unlinkat(dir, absolute("d/u").c_str(), 0), "d/u"));
	row("unlinkat AT_FDCWD", removal(compat_unlinkat(AT_FDCWD, "d/v", 0), "d/v"));
	row("unlinkat AT_REMOVEDIR", removal(compat_unlinkat(dir, "s", AT_REMOVEDIR), "d/s"));
	row("unlinkat directory without AT_REMOVEDIR", removal(compat_unlinkat(dir, "t", 0), "d/t"));
	row("unlinkat unknown flag", removal(compat_unlinkat(dir, "f", 0x4000), "d/f"));
	row("unlinkat file as directory", removal(compat_unlinkat(file, "f", 0), "d/f"));

	row("fdopendir", stream_over(old_open("d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
	row("fdopendir file", stream_over(file));
	row("fdopendir closed descriptor", stream_over(999));

	row("inotify", watch("d"));
	row("unshare", compat_unshare(0) < 0 ? failure() : "0");

	wchar_t to[4] = {};
	const wchar_t from[] = L"abcd";
	row("__wmemcpy_chk in bounds", wide(compat___wmemcpy_chk(to, from, 4, 4), 4));
	row("__wmemmove_chk overlapping", wide(compat___wmemmove_chk(to + 1, to, 3, 3) - 1, 4));
	row("__wmemcpy_chk overflow", in_child([] {
		    wchar_t small[2];
		    compat___wmemcpy_chk(small, L"abc", 3, 2);
	    }));
	row("__wmemmove_chk overflow", in_child([] {
		    wchar_t small[2];
		    compat___wmemmove_chk(small, L"abc", 3, 2);
	    }));
	row("__stack_chk_fail", in_child([] { compat___stack_chk_fail(); }));
	row("__syslog_chk", in_child([] {
		    openlog("fallbacks", LOG_PERROR, LOG_USER);
		    compat___syslog_chk(LOG_INFO, 1, "%d %s", 42, "said");
	    }));
	return 0;
}
