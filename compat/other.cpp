// The rest of what glibc 2.4 added: the calls of Linux 2.6.13 and 2.6.16
// (inotify, unshare, ppoll), the wide memory stream, and the mutex
// attributes for protocols, priority ceilings and robustness.
#include "compat.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <wchar.h>

using namespace compat;

// Linux 2.6.13's inotify and 2.6.16's unshare have no fallback: ENOSYS before
// them, as in glibc 2.4.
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

COMPAT_EXPORT int unshare(int flags)
{
	return syscall(SYS_unshare, flags);
}

// The kernel's ppoll (Linux 2.6.16). Before it, glibc 2.4 set the mask around
// a poll, which is not atomic: a signal that comes between the two can be
// taken before the poll starts and not end it.
COMPAT_EXPORT int ppoll(struct pollfd *fds, nfds_t count, const struct timespec *timeout,
			const sigset_t *mask)
{
	// The kernel writes back what is left of the timeout; the caller's stays.
	struct timespec left;
	if (timeout != nullptr) {
		left = *timeout;
		timeout = &left;
	}
	// The kernel's signal set: 64 signals. A cancellation point, the
	// fallback's poll too.
	const long ready =
		cancellation_point([=] { return syscall(SYS_ppoll, fds, count, timeout, mask, 8); });
	if (ready >= 0 || errno != ENOSYS)
		return ready;
	int milliseconds = -1;
	if (timeout != nullptr) {
		if (timeout->tv_sec < 0 || timeout->tv_nsec < 0 || timeout->tv_nsec >= 1000000000)
			return failed(EINVAL);
		const long long whole = timeout->tv_sec * 1000LL + (timeout->tv_nsec + 999999) / 1000000;
		milliseconds = whole > INT32_MAX ? INT32_MAX : static_cast<int>(whole);
	}
	sigset_t saved;
	if (mask != nullptr)
		sigprocmask(SIG_SETMASK, mask, &saved);
	const int result = cancellation_point([=] { return syscall(SYS_poll, fds, count, milliseconds); });
	if (mask != nullptr) {
		const int error = errno;
		sigprocmask(SIG_SETMASK, &saved, nullptr);
		errno = error;
	}
	return result;
}

// A wide memory stream needs stdio's internals: glibc 2.3 makes none but its
// own kinds of stream wide, and a stream of fopencookie's stays narrow. The
// call fails as glibc's stubs do, so that a library that binds it still loads
// and sees the failure open_wmemstream may report.
COMPAT_EXPORT FILE *open_wmemstream(wchar_t **, size_t *)
{
	errno = ENOSYS;
	return nullptr;
}

// Mutexes. glibc 2.3 has neither priority inheritance, priority ceilings nor
// robust mutexes, and its pthread_mutexattr_t is one word that its
// pthread_mutex_init takes whole for the mutex's kind: a bit set there for
// one of them would give a mutex of an unknown kind. So the attributes keep
// only what glibc 2.3 gives every mutex (no protocol, the lowest ceiling,
// stalled when the owner dies), answer with that, and refuse the rest with
// ENOTSUP, which glibc 2.4 gave from pthread_mutex_init on a kernel without
// these facilities. No mutex can have them, so the calls on a mutex answer
// EINVAL, as glibc does for a mutex that is not of that kind.

namespace {

// What glibc reports for an attribute whose ceiling was never set.
int lowest_ceiling()
{
	return sched_get_priority_min(SCHED_FIFO);
}

} // namespace

COMPAT_EXPORT int pthread_mutexattr_getprotocol(const pthread_mutexattr_t *, int *protocol)
{
	*protocol = PTHREAD_PRIO_NONE;
	return 0;
}

COMPAT_EXPORT int pthread_mutexattr_setprotocol(pthread_mutexattr_t *, int protocol)
{
	if (protocol != PTHREAD_PRIO_NONE && protocol != PTHREAD_PRIO_INHERIT &&
	    protocol != PTHREAD_PRIO_PROTECT)
		return EINVAL;
	return protocol == PTHREAD_PRIO_NONE ? 0 : ENOTSUP;
}

COMPAT_EXPORT int pthread_mutexattr_getprioceiling(const pthread_mutexattr_t *, int *ceiling)
{
	*ceiling = lowest_ceiling();
	return 0;
}

// glibc keeps the ceiling in 12 bits of the attribute.
COMPAT_EXPORT int pthread_mutexattr_setprioceiling(pthread_mutexattr_t *, int ceiling)
{
	if (ceiling < lowest_ceiling() || ceiling > sched_get_priority_max(SCHED_FIFO) ||
	    (ceiling & 0xfff) != ceiling)
		return EINVAL;
	return ceiling == lowest_ceiling() ? 0 : ENOTSUP;
}

// pthread.h makes the _np names of these three stand for the later ones.
COMPAT_EXPORT int get_robustness(const pthread_mutexattr_t *,
				 int *) __asm__("pthread_mutexattr_getrobust_np");
COMPAT_EXPORT int set_robustness(pthread_mutexattr_t *, int) __asm__("pthread_mutexattr_setrobust_np");
COMPAT_EXPORT int make_consistent(pthread_mutex_t *) __asm__("pthread_mutex_consistent_np");

COMPAT_EXPORT int get_robustness(const pthread_mutexattr_t *, int *robustness)
{
	*robustness = PTHREAD_MUTEX_STALLED_NP;
	return 0;
}

COMPAT_EXPORT int set_robustness(pthread_mutexattr_t *, int robustness)
{
	if (robustness != PTHREAD_MUTEX_STALLED_NP && robustness != PTHREAD_MUTEX_ROBUST_NP)
		return EINVAL;
	return robustness == PTHREAD_MUTEX_STALLED_NP ? 0 : ENOTSUP;
}

COMPAT_EXPORT int pthread_mutex_getprioceiling(const pthread_mutex_t *, int *)
{
	return EINVAL;
}

COMPAT_EXPORT int pthread_mutex_setprioceiling(pthread_mutex_t *, int, int *)
{
	return EINVAL;
}

COMPAT_EXPORT int make_consistent(pthread_mutex_t *)
{
	return EINVAL;
}
