// What the compatibility library's three parts share. Everything here is
// hidden: a function of the library that needs another of its own calls it
// here, never through the global scope, so that a copy opened with dlopen
// behaves as a preloaded one.
#ifndef VERNUDGE_COMPAT_H
#define VERNUDGE_COMPAT_H

#include <cerrno>
#include <cstddef>
#include <pthread.h>
#include <sys/types.h>

#define COMPAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace compat {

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

} // namespace compat

#endif
