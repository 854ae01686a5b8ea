// What the compatibility library's three parts share. Everything here is
// hidden: a function of the library that needs another of its own calls it
// here, never through the global scope, so that a copy opened with dlopen
// behaves as a preloaded one.
#ifndef VERNUDGE_COMPAT_H
#define VERNUDGE_COMPAT_H

#include <cerrno>
#include <climits>
#include <cstddef>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>

#define COMPAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace compat {

// "/proc/self/fd/", a descriptor's digits and a whole path.
constexpr size_t proc_path_size = 32 + PATH_MAX;

// Writes TEXT to standard error with the kernel's own call.
void report(const char *text);
// Writes MESSAGE and aborts, as glibc's fatal errors do.
[[noreturn]] void fatal(const char *message);
// "*** buffer overflow detected ***: terminated", as glibc's __chk_fail.
[[noreturn]] void buffer_overflow();

// Sets errno and returns -1, for a call that fails on its arguments.
inline int failed(int error)
{
	errno = error;
	return -1;
}

// Makes CALL, a call that may block, a cancellation point as glibc 2.4 made
// it: asynchronous cancellation for its length, so that pthread_cancel ends
// a thread blocked in it. libc's own pthread_setcanceltype (GLIBC_2.0) does
// nothing where libpthread is not loaded.
template <typename Call> long cancellation_point(Call call)
{
	int old_type;
	pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &old_type);
	const long result = call();
	const int error = errno;
	pthread_setcanceltype(old_type, &old_type);
	errno = error;
	return result;
}

// The kernel's stat64 of an open descriptor and of a path.
int stat_descriptor(int fd, struct stat64 *status);
int stat_path(const char *path, struct stat64 *status, bool follow_links);

// The path the old calls take for PATH relative to DIRFD where the kernel
// lacks the *at calls: PATH itself when it is absolute or DIRFD is
// AT_FDCWD, else the directory's entry in /proc. Returns nullptr with errno
// set where the real call would fail on the arguments alone.
const char *old_call_path(int dirfd, const char *path, char (&buffer)[proc_path_size]);
// Sets errno after an old call failed with ERROR, as glibc 2.4 did: where a
// path went THROUGH_PROC and /proc is not there, the failure says ENOSYS,
// never that an existing file is missing.
void old_call_failed(int error, bool through_proc);

// The library's own fstatat64 and mknodat, with their fallbacks.
int stat_at(int dirfd, const char *path, struct stat64 *status, int flags);
int make_node_at(int dirfd, const char *path, mode_t mode, unsigned long long device);

} // namespace compat

#endif
