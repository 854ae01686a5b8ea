/* A library linked where libpthread.so.0 defined GLIBC_2.4 (glibc 2.4 to
 * 2.33): it needs that version from libpthread.so.0, which never defined
 * GLIBC_2.3, so the rename leaves it a need no glibc can meet. */
#include <pthread.h>

int inherit_priority(pthread_mutexattr_t *attribute)
{
	return pthread_mutexattr_setprotocol(attribute, PTHREAD_PRIO_INHERIT);
}
