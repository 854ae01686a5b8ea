/* Stands in at link time for the libpthread.so.0 of glibc 2.4 to 2.33,
 * which defined pthread_mutexattr_setprotocol at GLIBC_2.4: today's keeps
 * its functions in libc.so.6, so a link can no longer record that need. */
int pthread_mutexattr_setprotocol(void *attribute, int protocol)
{
	(void)attribute;
	(void)protocol;
	return 0;
}
