// The *at calls of Linux 2.6.16 and what glibc 2.4 built on them. Each makes
// the kernel's call; where the kernel answers ENOSYS it takes the old call
// on the path itself, or on the directory's entry in /proc, as glibc 2.4
// did. fdopendir needs no kernel call: it puts the caller's descriptor in
// a stream that opendir made.
#include "compat.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

using namespace compat;

namespace {

// The kernel fills its own struct stat64, which glibc's matches on i386.
static_assert(sizeof(struct stat64) == 96 && offsetof(struct stat64, st_mode) == 16, "i386 stat64 layout");

// "/proc/self/fd/", a descriptor's digits and a whole path.
constexpr size_t proc_path_size = 32 + PATH_MAX;

// glibc's struct stat versions on i386: _STAT_VER_LINUX, and _MKNOD_VER.
constexpr int stat_version = 3;
constexpr int mknod_version = 1;

int stat_descriptor(int fd, struct stat64 *status)
{
	return syscall(SYS_fstat64, fd, status);
}

int stat_path(const char *path, struct stat64 *status, bool follow_links)
{
	return syscall(follow_links ? SYS_stat64 : SYS_lstat64, path, status);
}

// Whether FD is an open directory; if not, errno says why, as the *at calls
// would (EBADF, ENOTDIR).
bool is_directory(int fd)
{
	struct stat64 status;
	if (stat_descriptor(fd, &status) < 0)
		return false;
	if (!S_ISDIR(status.st_mode)) {
		errno = ENOTDIR;
		return false;
	}
	return true;
}

// The path the old calls take for PATH relative to DIRFD: PATH itself when
// it is absolute or DIRFD is AT_FDCWD, else the directory's entry in /proc.
// Returns nullptr with errno set where the real call would fail on the
// arguments alone.
const char *old_call_path(int dirfd, const char *path, char (&buffer)[proc_path_size])
{
	if (path[0] == '/' || dirfd == AT_FDCWD)
		return path;
	// "/proc/self/fd/N/" would name the directory itself; the kernel's
	// calls refuse "".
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

bool proc_is_mounted()
{
	struct stat64 status;
	return stat_path("/proc/self/fd", &status, true) == 0 && S_ISDIR(status.st_mode);
}

// Sets errno after an old call failed with ERROR, as glibc 2.4 did: where a
// path went THROUGH_PROC and /proc is not there, the failure says ENOSYS,
// never that an existing file is missing.
void old_call_failed(int error, bool through_proc)
{
	if (through_proc && (error == ENOENT || error == ENOTDIR) && !proc_is_mounted())
		error = ENOSYS;
	errno = error;
}

// The old call CALL on the path old_call_path gives.
template <typename OldCall> long on_old_path(int dirfd, const char *path, OldCall call)
{
	char buffer[proc_path_size];
	const char *old_path = old_call_path(dirfd, path, buffer);
	if (old_path == nullptr)
		return -1;
	const long result = call(old_path);
	if (result < 0)
		old_call_failed(errno, old_path != path);
	return result;
}

// The same for the calls that take two paths, each relative to its own
// directory.
template <typename OldCall>
long on_old_paths(int from_dirfd, const char *from, int to_dirfd, const char *to, OldCall call)
{
	char from_buffer[proc_path_size];
	char to_buffer[proc_path_size];
	const char *old_from = old_call_path(from_dirfd, from, from_buffer);
	if (old_from == nullptr)
		return -1;
	const char *old_to = old_call_path(to_dirfd, to, to_buffer);
	if (old_to == nullptr)
		return -1;
	const long result = call(old_from, old_to);
	if (result < 0)
		old_call_failed(errno, old_from != from || old_to != to);
	return result;
}

// Whether the kernel lacks the call that just answered RESULT.
bool kernel_lacks_call(long result)
{
	return result < 0 && errno == ENOSYS;
}

// The old call's RESULT, with errno as it was before the new call, SAVED,
// where the old call succeeded: glibc 2.4 made its old calls without
// touching errno, so a call that succeeds leaves it as it found it.
long kept_errno(long result, int saved)
{
	if (result >= 0)
		errno = saved;
	return result;
}

// The kernel's *at call, NEW_CALL; where the kernel lacks it, the old call
// OLD_CALL on PATH as old_call_path gives it for DIRFD, unless the old call
// cannot do what the arguments ask: then OLD_REFUSES, an errno (0: it can).
template <typename NewCall, typename OldCall>
long new_call_else_old(NewCall new_call, int dirfd, const char *path, OldCall old_call, int old_refuses = 0)
{
	const int saved = errno;
	const long result = new_call();
	if (!kernel_lacks_call(result))
		return result;
	if (old_refuses != 0)
		return failed(old_refuses);
	return kept_errno(on_old_path(dirfd, path, old_call), saved);
}

// The same for the calls that take two paths.
template <typename NewCall, typename OldCall>
long new_call_else_old(NewCall new_call, int from_dirfd, const char *from, int to_dirfd, const char *to,
		       OldCall old_call, int old_refuses = 0)
{
	const int saved = errno;
	const long result = new_call();
	if (!kernel_lacks_call(result))
		return result;
	if (old_refuses != 0)
		return failed(old_refuses);
	return kept_errno(on_old_paths(from_dirfd, from, to_dirfd, to, old_call), saved);
}

// The mode argument that follows FLAGS, where open takes one.
mode_t mode_argument(int flags, va_list arguments)
{
	return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}

// A cancellation point, the old call too: opening a FIFO blocks.
int open_at(int dirfd, const char *path, int flags, mode_t mode)
{
	return new_call_else_old(
		[=] {
			return cancellation_point(
				[=] { return syscall(SYS_openat, dirfd, path, flags, mode); });
		},
		dirfd, path,
		[=](const char *old_path) {
			return cancellation_point([=] { return syscall(SYS_open, old_path, flags, mode); });
		});
}

// The library's own fstatat64, which glibc 2.3 lacks.
int stat_at(int dirfd, const char *path, struct stat64 *status, int flags)
{
	return new_call_else_old(
		[=] { return syscall(SYS_fstatat64, dirfd, path, status, flags); }, dirfd, path,
		[=](const char *old_path) {
			return stat_path(old_path, status, (flags & AT_SYMLINK_NOFOLLOW) == 0);
		},
		(flags & ~AT_SYMLINK_NOFOLLOW) != 0 ? EINVAL : 0);
}

int make_node_at(int dirfd, const char *path, mode_t mode, unsigned long long device)
{
	// The kernel takes a 32-bit device number.
	const unsigned kernel_device = device;
	if (kernel_device != device)
		return failed(EINVAL);
	return new_call_else_old(
		[=] { return syscall(SYS_mknodat, dirfd, path, mode, kernel_device); }, dirfd, path,
		[=](const char *old_path) { return syscall(SYS_mknod, old_path, mode, kernel_device); });
}

// faccessat, which the kernel's call answers only for the real ids.
int access_at(int dirfd, const char *path, int mode, int flags)
{
	if ((flags & ~(AT_SYMLINK_NOFOLLOW | AT_EACCESS)) != 0)
		return failed(EINVAL);
	const bool same_ids = getuid() == geteuid() && getgid() == getegid();
	if (flags == 0 || (flags == AT_EACCESS && same_ids)) {
		return new_call_else_old(
			[=] { return syscall(SYS_faccessat, dirfd, path, mode); }, dirfd, path,
			[=](const char *old_path) { return syscall(SYS_access, old_path, mode); });
	}
	// Linux 5.8's faccessat2 takes the flags, as today's glibc uses it: the
	// kernel's own answer (a read-only file system, root's search of any
	// folder). Before it, the kernel's call checks only the real ids and
	// follows links: the rest is worked out from the file's mode, as glibc
	// 2.4 did.
	const int saved = errno;
	const long answer = syscall(SYS_faccessat2, dirfd, path, mode, flags);
	if (!kernel_lacks_call(answer))
		return answer;
	errno = saved;
	struct stat64 status;
	if (stat_at(dirfd, path, &status, flags & AT_SYMLINK_NOFOLLOW) != 0)
		return -1;
	mode &= X_OK | W_OK | R_OK;
	if (mode == F_OK)
		return 0;
	const bool effective = (flags & AT_EACCESS) != 0;
	const uid_t uid = effective ? geteuid() : getuid();
	// The super-user may read and write anything, and run what anyone may.
	if (uid == 0 && ((mode & X_OK) == 0 || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0))
		return 0;
	const gid_t gid = effective ? getegid() : getgid();
	unsigned granted;
	if (uid == status.st_uid)
		granted = (status.st_mode & (mode << 6)) >> 6;
	else if (status.st_gid == gid || group_member(status.st_gid))
		granted = (status.st_mode & (mode << 3)) >> 3;
	else
		granted = status.st_mode & mode;
	return granted == static_cast<unsigned>(mode) ? 0 : failed(EACCES);
}

DIR *no_stream(int error)
{
	errno = error;
	return nullptr;
}

// A stream of opendir's making for fdopendir to take over, of any directory
// it can open: the root, else the caller's own directory through /proc, else
// the working directory (a chroot whose root is 0711 and has no /proc).
// Nothing outside the call changes: where no descriptor is free, opendir's
// EMFILE stands; where none of them opens, the root's error.
DIR *open_any_directory(int fd)
{
	DIR *stream = opendir("/");
	if (stream != nullptr || errno == EMFILE || errno == ENFILE)
		return stream;
	const int error = errno;
	char own[proc_path_size];
	snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
	stream = opendir(own);
	if (stream == nullptr)
		stream = opendir(".");
	if (stream == nullptr)
		errno = error;
	return stream;
}

} // namespace

COMPAT_EXPORT int openat(int dirfd, const char *path, int flags, ...)
{
	va_list arguments;
	va_start(arguments, flags);
	const mode_t mode = mode_argument(flags, arguments);
	va_end(arguments);
	return open_at(dirfd, path, flags, mode);
}

COMPAT_EXPORT int openat64(int dirfd, const char *path, int flags, ...)
{
	va_list arguments;
	va_start(arguments, flags);
	const mode_t mode = mode_argument(flags, arguments);
	va_end(arguments);
	return open_at(dirfd, path, flags | O_LARGEFILE, mode);
}

COMPAT_EXPORT int mkdirat(int dirfd, const char *path, mode_t mode)
{
	return new_call_else_old([=] { return syscall(SYS_mkdirat, dirfd, path, mode); }, dirfd, path,
				 [=](const char *old_path) { return syscall(SYS_mkdir, old_path, mode); });
}

COMPAT_EXPORT int __xmknodat(int version, int dirfd, const char *path, mode_t mode, dev_t *device)
{
	if (version != mknod_version)
		return failed(EINVAL);
	return make_node_at(dirfd, path, mode, *device);
}

COMPAT_EXPORT int mkfifoat(int dirfd, const char *path, mode_t mode)
{
	return make_node_at(dirfd, path, mode | S_IFIFO, 0);
}

COMPAT_EXPORT int unlinkat(int dirfd, const char *path, int flags)
{
	return new_call_else_old([=] { return syscall(SYS_unlinkat, dirfd, path, flags); }, dirfd, path,
				 [=](const char *old_path) {
					 return syscall((flags & AT_REMOVEDIR) != 0 ? SYS_rmdir : SYS_unlink,
							old_path);
				 },
				 (flags & ~AT_REMOVEDIR) != 0 ? EINVAL : 0);
}

COMPAT_EXPORT ssize_t readlinkat(int dirfd, const char *path, char *target, size_t size)
{
	return new_call_else_old(
		[=] { return syscall(SYS_readlinkat, dirfd, path, target, size); }, dirfd, path,
		[=](const char *old_path) { return syscall(SYS_readlink, old_path, target, size); });
}

COMPAT_EXPORT int symlinkat(const char *target, int dirfd, const char *path)
{
	return new_call_else_old(
		[=] { return syscall(SYS_symlinkat, target, dirfd, path); }, dirfd, path,
		[=](const char *old_path) { return syscall(SYS_symlink, target, old_path); });
}

// link follows no link; no other flag is known.
COMPAT_EXPORT int linkat(int from_dirfd, const char *from, int to_dirfd, const char *to, int flags)
{
	return new_call_else_old(
		[=] { return syscall(SYS_linkat, from_dirfd, from, to_dirfd, to, flags); }, from_dirfd, from,
		to_dirfd, to,
		[](const char *old_from, const char *old_to) { return syscall(SYS_link, old_from, old_to); },
		flags != 0 ? EINVAL : 0);
}

COMPAT_EXPORT int renameat(int from_dirfd, const char *from, int to_dirfd, const char *to)
{
	return new_call_else_old([=] { return syscall(SYS_renameat, from_dirfd, from, to_dirfd, to); },
				 from_dirfd, from, to_dirfd, to,
				 [](const char *old_from, const char *old_to) {
					 return syscall(SYS_rename, old_from, old_to);
				 });
}

COMPAT_EXPORT int fchownat(int dirfd, const char *path, uid_t owner, gid_t group, int flags)
{
	return new_call_else_old(
		[=] { return syscall(SYS_fchownat, dirfd, path, owner, group, flags); }, dirfd, path,
		[=](const char *old_path) {
			return syscall((flags & AT_SYMLINK_NOFOLLOW) != 0 ? SYS_lchown32 : SYS_chown32,
				       old_path, owner, group);
		},
		(flags & ~AT_SYMLINK_NOFOLLOW) != 0 ? EINVAL : 0);
}

// Linux has no call that changes a link's own mode: glibc 2.4 refused
// AT_SYMLINK_NOFOLLOW, and later ones need O_PATH (Linux 2.6.39), which
// older kernels would take for an open to read.
COMPAT_EXPORT int fchmodat(int dirfd, const char *path, mode_t mode, int flags)
{
	if ((flags & ~AT_SYMLINK_NOFOLLOW) != 0)
		return failed(EINVAL);
	if (flags != 0)
		return failed(EOPNOTSUPP);
	return new_call_else_old([=] { return syscall(SYS_fchmodat, dirfd, path, mode); }, dirfd, path,
				 [=](const char *old_path) { return syscall(SYS_chmod, old_path, mode); });
}

COMPAT_EXPORT int futimesat(int dirfd, const char *path, const struct timeval times[2])
{
	if (path != nullptr)
		return new_call_else_old(
			[=] { return syscall(SYS_futimesat, dirfd, path, times); }, dirfd, path,
			[=](const char *old_path) { return syscall(SYS_utimes, old_path, times); });
	// No path: the descriptor's own file, as futimes. Linux 2.6.22's
	// utimensat takes a descriptor alone; before it, glibc 2.4 went
	// through /proc.
	struct timespec exact[2];
	if (times != nullptr)
		for (int n = 0; n < 2; ++n) {
			if (times[n].tv_usec < 0 || times[n].tv_usec >= 1000000)
				return failed(EINVAL);
			exact[n].tv_sec = times[n].tv_sec;
			exact[n].tv_nsec = times[n].tv_usec * 1000;
		}
	const int saved = errno;
	const long result = syscall(SYS_utimensat, dirfd, nullptr, times != nullptr ? exact : nullptr, 0);
	if (!kernel_lacks_call(result))
		return result;
	char own[proc_path_size];
	snprintf(own, sizeof own, "/proc/self/fd/%d", dirfd);
	const long changed = syscall(SYS_utimes, own, times);
	if (changed < 0) {
		const int error = errno;
		struct stat64 status;
		if (stat_descriptor(dirfd, &status) != 0)
			return -1;
		old_call_failed(error, true);
	}
	return kept_errno(changed, saved);
}

COMPAT_EXPORT int faccessat(int dirfd, const char *path, int mode, int flags)
{
	return access_at(dirfd, path, mode, flags);
}

// Older glibc had the same function as euidaccess.
COMPAT_EXPORT int eaccess(const char *path, int mode)
{
	return access_at(AT_FDCWD, path, mode, AT_EACCESS);
}

COMPAT_EXPORT int __fxstatat64(int version, int dirfd, const char *path, struct stat64 *status, int flags)
{
	if (version != stat_version)
		return failed(EINVAL);
	return stat_at(dirfd, path, status, flags);
}

// The kernel's stat64 in glibc's 32-bit struct stat, or EOVERFLOW where a
// number does not fit.
COMPAT_EXPORT int __fxstatat(int version, int dirfd, const char *path, struct stat *status, int flags)
{
	struct stat64 full;
	if (stat_at(dirfd, path, &full, flags) != 0)
		return -1;
	if (version != stat_version)
		return failed(EINVAL);
	memset(status, 0, sizeof *status);
	status->st_dev = full.st_dev;
	status->st_ino = full.st_ino;
	if (status->st_ino != full.st_ino)
		return failed(EOVERFLOW);
	status->st_mode = full.st_mode;
	status->st_nlink = full.st_nlink;
	status->st_uid = full.st_uid;
	status->st_gid = full.st_gid;
	status->st_rdev = full.st_rdev;
	status->st_size = full.st_size;
	if (status->st_size != full.st_size)
		return failed(EOVERFLOW);
	status->st_blksize = full.st_blksize;
	status->st_blocks = full.st_blocks;
	if (status->st_blocks != full.st_blocks)
		return failed(EOVERFLOW);
	status->st_atim = full.st_atim;
	status->st_mtim = full.st_mtim;
	status->st_ctim = full.st_ctim;
	return 0;
}

// glibc 2.4 wrapped the descriptor in a stream of its own making. Here the
// stream comes from opendir and then reads through the caller's descriptor
// instead of its own: it goes on from the descriptor's offset, shares it with
// any dup, and owns the descriptor from now on (dirfd returns it, closedir
// closes it). Close-on-exec is set on it, as glibc sets it.
COMPAT_EXPORT DIR *fdopendir(int fd)
{
	if (!is_directory(fd))
		return nullptr;
	const long access_flags = syscall(SYS_fcntl64, fd, F_GETFL);
	if (access_flags < 0)
		return nullptr;
	if ((access_flags & O_ACCMODE) == O_WRONLY)
		return no_stream(EINVAL);
	if (syscall(SYS_fcntl64, fd, F_SETFD, FD_CLOEXEC) < 0)
		return nullptr;
	DIR *stream = open_any_directory(fd);
	if (stream == nullptr)
		return nullptr;
	// glibc's DIR has begun with its descriptor since glibc 2.0.
	int *stream_fd = reinterpret_cast<int *>(stream);
	const int own = dirfd(stream);
	if (*stream_fd != own) {
		closedir(stream);
		return no_stream(ENOSYS);
	}
	*stream_fd = fd;
	syscall(SYS_close, own);
	return stream;
}
