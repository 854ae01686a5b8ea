// libvernudge-compat.so: the functions that glibc 2.4 added and that prebuilt
// libraries still call once vernudge has renamed their GLIBC_2.4 references
// to GLIBC_2.3. Preloaded on an older glibc, it supplies them as glibc 2.4
// itself did on the kernels of its day: the kernel's call where the kernel
// has it, else the old call through /proc, else ENOSYS.
//
// The symbols carry no version on purpose. No glibc defines these names at
// GLIBC_2.3, so a versioned definition could match nothing, while the
// dynamic loader accepts an unversioned definition for a versioned
// reference such as unlinkat@GLIBC_2.3.
//
// It must load where glibc is 2.3: it calls nothing of libc's newer than
// GLIBC_2.3 and makes the calls that are new in Linux 2.6 itself, and the
// build adds no stack guard, no fortified calls and no libstdc++.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>
#include <wchar.h>

#define COMPAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The kernel fills its own struct stat64 through fstat64, which glibc's
// matches on i386.
static_assert(sizeof(struct stat64) == 96 && offsetof(struct stat64, st_mode) == 16, "i386 stat64 layout");

// "/proc/self/fd/" and a descriptor's digits in front of a whole path.
constexpr size_t proc_path_size = 32 + PATH_MAX;

void report(const char *text)
{
	syscall(SYS_write, 2, text, strlen(text));
}

[[noreturn]] void buffer_overflow()
{
	report("*** buffer overflow detected ***: terminated\n");
	abort();
}

// Sets errno to ERROR for a call that fails on its arguments.
int failed(int error)
{
	errno = error;
	return -1;
}

// Whether FD is an open directory; if not, errno says why, as the *at calls
// would (EBADF, ENOTDIR).
bool is_directory(int fd)
{
	struct stat64 status;
	if (syscall(SYS_fstat64, fd, &status) < 0)
		return false;
	if (!S_ISDIR(status.st_mode)) {
		errno = ENOTDIR;
		return false;
	}
	return true;
}

// The path the old calls take for PATH relative to DIRFD, as glibc 2.4 did
// before the kernel had the *at calls: PATH itself when it is absolute or
// DIRFD is AT_FDCWD, else the directory's entry in /proc. Returns nullptr
// with errno set where the real call would fail on the arguments alone.
const char *old_call_path(int dirfd, const char *path, char (&buffer)[proc_path_size])
{
	if (path[0] == '/' || dirfd == AT_FDCWD)
		return path;
	// "/proc/self/fd/N/" names the directory itself; the real calls refuse "".
	if (path[0] == '\0') {
		failed(ENOENT);
		return nullptr;
	}
	if (!is_directory(dirfd))
		return nullptr;
	const int length = snprintf(buffer, sizeof buffer, "/proc/self/fd/%d/%s", dirfd, path);
	if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
		failed(ENAMETOOLONG);
		return nullptr;
	}
	return buffer;
}

// The old call CALL on the path old_call_path gives, for where the kernel
// lacks the *at call; -1 with errno set where there is no such path.
template <typename OldCall> long on_old_path(int dirfd, const char *path, OldCall call)
{
	char buffer[proc_path_size];
	const char *old_path = old_call_path(dirfd, path, buffer);
	return old_path == nullptr ? -1 : call(old_path);
}

} // namespace

COMPAT_EXPORT void __stack_chk_fail()
{
	report("*** stack smashing detected ***: terminated\n");
	abort();
}

COMPAT_EXPORT void __vsyslog_chk(int priority, int, const char *format, va_list arguments)
{
	vsyslog(priority, format, arguments);
}

COMPAT_EXPORT void __syslog_chk(int priority, int flag, const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	__vsyslog_chk(priority, flag, format, arguments);
	va_end(arguments);
}

// Lengths in wide characters: the copy's and the destination's room.
COMPAT_EXPORT wchar_t *__wmemcpy_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return static_cast<wchar_t *>(memcpy(to, from, count * sizeof(wchar_t)));
}

COMPAT_EXPORT wchar_t *__wmemmove_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return static_cast<wchar_t *>(memmove(to, from, count * sizeof(wchar_t)));
}

COMPAT_EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
	mode_t mode = 0;
	// Preloaded on a newer system, callers may create unnamed files too.
	if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
		va_list arguments;
		va_start(arguments, flags);
		mode = va_arg(arguments, mode_t);
		va_end(arguments);
	}
	const long fd = syscall(SYS_openat, dirfd, path, flags | O_LARGEFILE, mode);
	if (fd >= 0 || errno != ENOSYS)
		return fd;
	return on_old_path(dirfd, path, [=](const char *old_path) {
		return syscall(SYS_open, old_path, flags | O_LARGEFILE, mode);
	});
}

COMPAT_EXPORT int unlinkat(int dirfd, const char *path, int flags)
{
	const long result = syscall(SYS_unlinkat, dirfd, path, flags);
	if (result >= 0 || errno != ENOSYS)
		return result;
	if (flags & ~AT_REMOVEDIR)
		return failed(EINVAL);
	return on_old_path(dirfd, path, [=](const char *old_path) {
		return syscall(flags & AT_REMOVEDIR ? SYS_rmdir : SYS_unlink, old_path);
	});
}

COMPAT_EXPORT ssize_t readlinkat(int dirfd, const char *path, char *target, size_t size)
{
	const long length = syscall(SYS_readlinkat, dirfd, path, target, size);
	if (length >= 0 || errno != ENOSYS)
		return length;
	return on_old_path(dirfd, path, [=](const char *old_path) {
		return syscall(SYS_readlink, old_path, target, size);
	});
}

// No kernel call: glibc 2.4 wrapped the descriptor itself. Here the stream is
// opened on the directory's entry in /proc and then made to read through the
// caller's descriptor, which it owns from now on, as with glibc's own:
// dirfd() returns it and closedir() closes it. The stream starts at the
// directory's beginning.
COMPAT_EXPORT DIR *fdopendir(int fd)
{
	if (!is_directory(fd))
		return nullptr;
	// glibc 2.28 renamed fcntl: the kernel's own call binds to no version.
	const long descriptor_flags = syscall(SYS_fcntl64, fd, F_GETFD);
	char path[proc_path_size];
	snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
	DIR *stream = opendir(path);
	if (stream == nullptr)
		return nullptr;
	// glibc's DIR has begun with its descriptor since glibc 2.0; where it
	// does not, the stream keeps its own and the caller's is closed.
	const int own = dirfd(stream);
	int *stream_fd = reinterpret_cast<int *>(stream);
	if (*stream_fd != own) {
		close(fd);
		return stream;
	}
	if (dup2(own, fd) < 0) {
		const int error = errno;
		closedir(stream);
		failed(error);
		return nullptr;
	}
	if (descriptor_flags >= 0)
		syscall(SYS_fcntl64, fd, F_SETFD, descriptor_flags);
	*stream_fd = fd;
	close(own);
	return stream;
}

// Linux 2.6.13's inotify has no fallback: ENOSYS before it, as in glibc.
COMPAT_EXPORT int inotify_init()
{
	return syscall(SYS_inotify_init);
}

COMPAT_EXPORT int inotify_add_watch(int fd, const char *path, uint32_t mask)
{
	return syscall(SYS_inotify_add_watch, fd, path, mask);
}

COMPAT_EXPORT int inotify_rm_watch(int fd, int watch)
{
	return syscall(SYS_inotify_rm_watch, fd, watch);
}

// Linux 2.6.16's unshare: ENOSYS before it.
COMPAT_EXPORT int unshare(int flags)
{
	return syscall(SYS_unshare, flags);
}
