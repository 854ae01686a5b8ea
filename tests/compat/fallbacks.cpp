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
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

#include "names.h"

extern "C" {
int compat_openat(int dirfd, const char *path, int flags, ...);
int compat_openat64(int dirfd, const char *path, int flags, ...);
int compat_unlinkat(int dirfd, const char *path, int flags);
ssize_t compat_readlinkat(int dirfd, const char *path, char *target, size_t size);
DIR *compat_fdopendir(int fd);
int compat_mkdirat(int dirfd, const char *path, mode_t mode);
int compat_mkfifoat(int dirfd, const char *path, mode_t mode);
int compat___xmknodat(int version, int dirfd, const char *path, mode_t mode, dev_t *device);
int compat_symlinkat(const char *target, int dirfd, const char *path);
int compat_linkat(int from_dirfd, const char *from, int to_dirfd, const char *to, int flags);
int compat_renameat(int from_dirfd, const char *from, int to_dirfd, const char *to);
int compat_fchownat(int dirfd, const char *path, uid_t owner, gid_t group, int flags);
int compat_fchmodat(int dirfd, const char *path, mode_t mode, int flags);
int compat_futimesat(int dirfd, const char *path, const struct timeval times[2]);
int compat_faccessat(int dirfd, const char *path, int mode, int flags);
int compat_eaccess(const char *path, int mode);
int compat___fxstatat64(int version, int dirfd, const char *path, struct stat64 *status, int flags);
int compat___fxstatat(int version, int dirfd, const char *path, struct stat *status, int flags);
int compat_ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout, const sigset_t *mask);
int compat_inotify_init();
int compat_inotify_add_watch(int fd, const char *path, uint32_t mask);
int compat_inotify_rm_watch(int fd, int watch);
int compat_unshare(int flags);
wchar_t *compat___wmemcpy_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room);
wchar_t *compat___wmemmove_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room);
void compat___syslog_chk(int priority, int flag, const char *format, ...);
void compat___stack_chk_fail();
}

// Set while a case wants the kernel's stat calls to report an inode number
// over 32 bits, as XFS and others may: no file system here has one.
static bool wide_inodes;

// The kernel's own call NUMBER with the arguments A: the result, or -errno.
static long kernel_call(long number, const long (&a)[5])
{
	long result;
	__asm__ volatile("int $0x80"
			 : "=a"(result)
			 : "a"(number), "b"(a[0]), "c"(a[1]), "d"(a[2]), "S"(a[3]), "D"(a[4])
			 : "memory");
	return result;
}

// Whether FD is a regular file too large for a 32-bit off_t. A 32-bit
// program opens one on ext4 only with O_LARGEFILE, else EOVERFLOW, on an
// i386 kernel and on an x86-64 one; but the guest's tmpfs lets it through,
// and qemu-i386 adds the flag itself, so this holds every way to the rule.
static bool needs_large_file(long fd)
{
	struct stat64 status;
	return kernel_call(SYS_fstat64, {fd, long(&status)}) == 0 && S_ISREG(status.st_mode) &&
	       status.st_size > 0x7fffffff;
}

// Stands in for libc's syscall(), through which the library's code reaches
// the kernel: the same call, but an open without O_LARGEFILE of a file over
// 2 GiB fails as on ext4, and with wide_inodes set the stat calls'
// inode numbers get bit 32.
extern "C" long syscall(long number, ...)
{
	va_list arguments;
	va_start(arguments, number);
	long a[5];
	for (long &argument : a)
		argument = va_arg(arguments, long);
	va_end(arguments);
	long result = kernel_call(number, a);
	if (result >= 0 && (number == SYS_open || number == SYS_openat) &&
	    (a[number == SYS_open ? 1 : 2] & O_LARGEFILE) == 0 && needs_large_file(result)) {
		kernel_call(SYS_close, {result});
		result = -EOVERFLOW;
	}
	if (result < 0 && result > -4096) {
		errno = -result;
		return -1;
	}
	if (wide_inodes && (number == SYS_fstatat64 || number == SYS_stat64 || number == SYS_lstat64 ||
			    number == SYS_fstat64))
		reinterpret_cast<struct stat64 *>(a[number == SYS_fstatat64 ? 2 : 1])->st_ino |= 1ULL << 32;
	return result;
}

namespace {

std::string folder;

int old_open(const char *path, int flags)
{
	return syscall(SYS_open, path, flags, 0);
}

std::string failure()
{
	return "-1 " + name_of(error_names, errno);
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

std::string opened(int fd)
{
	if (fd < 0)
		return failure();
	syscall(SYS_close, fd);
	return "opened";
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
	const std::string end = WIFSIGNALED(status) ? name_of(signal_names, WTERMSIG(status))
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
// The lowest free descriptor: where one a call opened and left open shows.
int lowest_free_descriptor()
{
	const int fd = syscall(SYS_dup, 0);
	syscall(SYS_close, fd);
	return fd;
}

std::string stream_over(int fd)
{
	const int free_before = lowest_free_descriptor();
	DIR *stream = compat_fdopendir(fd);
	if (stream == nullptr)
		return failure();
	std::string result = listing(stream);
	if (lowest_free_descriptor() != free_before)
		result += ", a descriptor of its own left open";
	if (dirfd(stream) != fd)
		result += ", dirfd differs";
	if (syscall(SYS_fcntl64, fd, F_GETFD) != FD_CLOEXEC)
		result += ", close-on-exec lost";
	closedir(stream);
	if (syscall(SYS_fcntl64, fd, F_GETFD) >= 0 || errno != EBADF)
		result += ", descriptor left open";
	return result;
}

// What the kernel says of PATH: its kind and mode, or why there is none.
std::string status_of(const char *path)
{
	struct stat64 status;
	if (syscall(SYS_lstat64, path, &status) < 0)
		return failure();
	return octal(status.st_mode) + " nlink " + std::to_string(status.st_nlink) + " owner " +
	       std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid);
}

std::string made(int result, const char *path)
{
	return result < 0 ? failure() : "0, " + status_of(path);
}

std::string mtime_of(const char *path)
{
	struct stat64 status;
	if (syscall(SYS_stat64, path, &status) < 0)
		return failure();
	return "mtime " + std::to_string(status.st_mtime);
}

std::string stat64_result(int result, const struct stat64 &status)
{
	return result < 0 ? failure()
			  : "size " + std::to_string(status.st_size) + " mode " + octal(status.st_mode);
}

const struct timeval some_times[2] = {{1000000000, 0}, {1100000000, 0}};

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

void *(*blocking_call)(void *);

// In a child: starts BLOCKING in a thread, where it blocks, cancels the
// thread and says whether it ended so. A call that is no cancellation point
// keeps it blocked, and the alarm ends the child.
std::string cancelled_while_blocked(void *(*blocking)(void *))
{
	blocking_call = blocking;
	return in_child([] {
		alarm(5);
		pthread_t thread;
		pthread_create(&thread, nullptr, blocking_call, nullptr);
		usleep(100000);
		pthread_cancel(thread);
		void *result = nullptr;
		pthread_join(thread, &result);
		fprintf(stderr, "%s\n", result == PTHREAD_CANCELED ? "cancelled" : "returned");
	});
}

// A format with %n that the program could have written to.
char writable_format[] = "%m %n";

// CALL, which succeeds, and whether errno still holds what it held before:
// glibc 2.4 sets it only where a call fails, its fallbacks' too.
template <typename Call> std::string errno_after(Call call)
{
	errno = EDOM;
	const long result = call();
	if (result < 0)
		return failure();
	return errno == EDOM ? "succeeds, errno kept" : "succeeds, errno " + name_of(error_names, errno);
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
	// A file over 2 GiB (sparse) opens only through openat64, whose flag
	// the old call needs as much as the new.
	const int large = old_open("large", O_RDONLY | O_DIRECTORY);
	const int big = syscall(SYS_open, "large/big", O_WRONLY | O_CREAT | O_LARGEFILE, 0644);
	if (large < 0 || big < 0 || ftruncate64(big, 3ll << 30) != 0) {
		perror("fallbacks: no file over 2 GiB");
		return 2;
	}
	syscall(SYS_close, big);
	row("openat64 a file over 2 GiB", opened(compat_openat64(large, "big", O_RDONLY)));
	row("openat a file over 2 GiB", opened(compat_openat(large, "big", O_RDONLY)));
	syscall(SYS_close, large);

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

	umask(022);
	row("mkdirat relative", made(compat_mkdirat(dir, "m", 0777), "d/m"));
	row("mkdirat absolute", made(compat_mkdirat(dir, absolute("d/n").c_str(), 0700), "d/n"));
	row("mkdirat missing folder", made(compat_mkdirat(dir, "nowhere/m", 0777), "d/nowhere/m"));
	row("mkfifoat relative", made(compat_mkfifoat(dir, "fifo", 0666), "d/fifo"));
	dev_t device = 0;
	row("__xmknodat relative",
	    made(compat___xmknodat(1, dir, "node", S_IFIFO | 0600, &device), "d/node"));
	row("symlinkat relative", made(compat_symlinkat("f", dir, "sym"), "d/sym"));
	row("linkat relative", made(compat_linkat(dir, "f", dir, "hard", 0), "d/f"));
	row("linkat missing", made(compat_linkat(dir, "missing", dir, "hard2", 0), "d/hard2"));
	row("renameat relative", made(compat_renameat(dir, "hard", AT_FDCWD, "moved"), "moved"));
	row("renameat missing", made(compat_renameat(dir, "missing", dir, "g"), "d/g"));
	row("fchownat relative", made(compat_fchownat(dir, "f", 1234, 5678, 0), "d/f"));
	row("fchownat a link itself",
	    made(compat_fchownat(dir, "l", 4321, 8765, AT_SYMLINK_NOFOLLOW), "d/l"));
	row("fchmodat relative", made(compat_fchmodat(dir, "f", 0604, 0), "d/f"));
	row("fchmodat missing", made(compat_fchmodat(dir, "missing", 0604, 0), "d/missing"));
	const int result = compat_futimesat(dir, "f", some_times);
	row("futimesat relative", result < 0 ? failure() : mtime_of("d/f"));
	const int own = old_open("d/u2", O_RDONLY);
	const int own_result = compat_futimesat(own, nullptr, some_times);
	row("futimesat no path", own_result < 0 ? failure() : mtime_of("d/u2"));
	row("faccessat relative", compat_faccessat(dir, "f", R_OK, 0) < 0 ? failure() : "0");
	row("faccessat AT_EACCESS", compat_faccessat(dir, "f", X_OK, AT_EACCESS) < 0 ? failure() : "0");
	row("faccessat a link itself",
	    compat_faccessat(dir, "l", F_OK, AT_SYMLINK_NOFOLLOW) < 0 ? failure() : "0");
	row("faccessat missing", compat_faccessat(dir, "missing", F_OK, 0) < 0 ? failure() : "0");
	row("eaccess", compat_eaccess("d/f", R_OK | W_OK) < 0 ? failure() : "0");
	struct stat64 full;
	row("__fxstatat64 relative", stat64_result(compat___fxstatat64(3, dir, "l", &full, 0), full));
	row("__fxstatat64 a link itself",
	    stat64_result(compat___fxstatat64(3, dir, "l", &full, AT_SYMLINK_NOFOLLOW), full));
	row("__fxstatat64 missing", stat64_result(compat___fxstatat64(3, dir, "missing", &full, 0), full));
	struct stat narrow;
	row("__fxstatat relative",
	    compat___fxstatat(3, dir, "f", &narrow, 0) < 0
		    ? failure()
		    : "size " + std::to_string(narrow.st_size) + " mode " + octal(narrow.st_mode));

	row("errno after openat64", errno_after([&] {
		    const int fd = compat_openat64(dir, "f", O_RDONLY);
		    if (fd >= 0)
			    syscall(SYS_close, fd);
		    return fd;
	    }));
	row("errno after mkdirat", errno_after([&] { return compat_mkdirat(dir, "errno-kept", 0755); }));
	row("errno after __fxstatat64", errno_after([&] { return compat___fxstatat64(3, dir, "f", &full, 0); }));
	row("errno after faccessat a link itself",
	    errno_after([&] { return compat_faccessat(dir, "l", F_OK, AT_SYMLINK_NOFOLLOW); }));
	row("errno after eaccess", errno_after([&] { return compat_eaccess("d/f", R_OK); }));
	row("errno after futimesat no path", errno_after([&] { return compat_futimesat(own, nullptr, some_times); }));

	int ends[2];
	syscall(SYS_pipe, ends);
	syscall(SYS_write, ends[1], "x", 1);
	struct pollfd watched = {ends[0], POLLIN, 0};
	const struct timespec no_wait = {0, 0};
	const int ready = compat_ppoll(&watched, 1, &no_wait, nullptr);
	row("ppoll ready", std::to_string(ready) + " revents " + std::to_string(watched.revents));
	syscall(SYS_read, ends[0], buffer, 1);
	sigset_t mask;
	sigemptyset(&mask);
	const struct timespec short_wait = {0, 10000000};
	row("ppoll times out", std::to_string(compat_ppoll(&watched, 1, &short_wait, &mask)));
	const struct timespec wrong = {0, 1000000000};
	row("ppoll invalid timeout", compat_ppoll(&watched, 1, &wrong, nullptr) < 0 ? failure() : "ready");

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
	// Without /proc the format counts as read-only, and %m still says the
	// caller's errno.
	row("__syslog_chk %m and %n in a writable format", in_child([] {
		    openlog("fallbacks", LOG_PERROR, LOG_USER);
		    int count = 0;
		    errno = EPERM;
		    compat___syslog_chk(LOG_INFO, 1, writable_format, &count);
	    }));

	row("ppoll blocked, cancelled", cancelled_while_blocked([](void *) {
		    compat_ppoll(nullptr, 0, nullptr, nullptr);
		    return static_cast<void *>(nullptr);
	    }));
	syscall(SYS_mknod, "lonely", S_IFIFO | 0600, 0);
	row("openat64 a FIFO with no writer, cancelled", cancelled_while_blocked([](void *) {
		    compat_openat64(AT_FDCWD, "lonely", O_RDONLY);
		    return static_cast<void *>(nullptr);
	    }));
	row("ppoll leaves the signal mask as it was", [] {
		sigset_t blocked, after;
		sigemptyset(&blocked);
		sigaddset(&blocked, SIGUSR2);
		const struct timespec short_wait = {0, 1000000};
		compat_ppoll(nullptr, 0, &short_wait, &blocked);
		sigprocmask(SIG_BLOCK, nullptr, &after);
		return std::string(sigismember(&after, SIGUSR2) ? "SIGUSR2 left blocked" : "as it was");
	}());
	row("ppoll waits its timeout", in_child([] {
		    alarm(5);
		    // The kernel's clock: glibc 2.3.2's librt has no monotonic one.
		    timespec start, end;
		    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &start);
		    const struct timespec wait = {0, 300000000};
		    compat_ppoll(nullptr, 0, &wait, nullptr);
		    syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &end);
		    const long waited =
			    (end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000;
		    fprintf(stderr, "%s\n", waited >= 290 && waited < 2000 ? "about 300 ms" : "not 300 ms");
	    }));
	row("linkat AT_SYMLINK_FOLLOW",
	    made(compat_linkat(dir, "l", dir, "followed", AT_SYMLINK_FOLLOW), "d/followed"));
	wide_inodes = true;
	row("__fxstatat an inode number over 32 bits", compat___fxstatat(3, dir, "f", &narrow, 0) < 0
							       ? failure()
							       : "ino " + std::to_string(narrow.st_ino));
	wide_inodes = false;
	row("fdopendir at the descriptor limit", [&] {
		// The kernel's oldest calls: glibc's setrlimit asks for prlimit64.
		const int fd = old_open("d", O_RDONLY | O_DIRECTORY);
		const rlimit limit = {static_cast<rlim_t>(fd + 1), 4096}, room_again = {4096, 4096};
		syscall(SYS_setrlimit, RLIMIT_NOFILE, &limit);
		std::string result = stream_over(fd);
		rlimit after;
		syscall(SYS_ugetrlimit, RLIMIT_NOFILE, &after);
		syscall(SYS_setrlimit, RLIMIT_NOFILE, &room_again);
		syscall(SYS_close, fd);
		return result + ", limit " + (after.rlim_cur == limit.rlim_cur ? "as set" : "changed");
	}());
	return 0;
}
