/* Usage: probe load|guard|across|neighbour|smash|relr LIBRARY   or   probe families LIBRARY FOLDER COUNT
 * Built against a genuine old glibc, once with libpthread and once without
 * (NO_THREADS), and once linked with libfamilies.so (LINKED), which the
 * loader then loads at start-up; the others load LIBRARY with dlopen,
 * binding every symbol at once. Prints "loaded" or the loader's complaint
 * (exit 1), then what the library's functions did:
 *   load      nothing more;
 *   families  the families fixture's calls on FOLDER, copying COUNT wide characters into room for 8;
 *   guard     the stack guard a protected function reads, in this thread and, with libpthread, in a second;
 *   across    a protected function that is running while threads start and end, in this thread and in a
 * second one (with libpthread); neighbour a protected function in a thread while the thread started just
 * before it ends; smash     a protected function that overruns its own buffer, which must abort; relr the sum
 * the RELR fixture computes through its relocated pointers. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef NO_THREADS
#include <pthread.h>
#endif

static void *library;

#ifdef LINKED
const char *families_run(const char *folder, size_t count);
#endif

static void *symbol(const char *name)
{
	void *address = dlsym(library, name);
	if (address == NULL) {
		printf("no symbol %s: %s\n", name, dlerror());
		exit(1);
	}
	return address;
}

#ifndef NO_THREADS
static void *read_guard(void *unused)
{
	unsigned (*guard_value)(void) = symbol("guard_value");
	(void)unused;
	printf("thread guard %#x\n", guard_value());
	return NULL;
}

static void *idle(void *unused)
{
	return unused;
}

/* Threads that start and end, one after another and side by side. */
static void threads_come_and_go(void)
{
	for (int round = 0; round < 20; ++round) {
		pthread_t threads[3];
		for (int n = 0; n < 3; ++n)
			pthread_create(&threads[n], NULL, idle, NULL);
		for (int n = 0; n < 3; ++n)
			pthread_join(threads[n], NULL);
	}
}

/* A thread started before the one that runs guard_across_neighbour, which
 * ends while that one's protected frame lives. */
static pthread_t older;
static pthread_mutex_t older_may_end = PTHREAD_MUTEX_INITIALIZER;

static void *wait_to_end(void *unused)
{
	pthread_mutex_lock(&older_may_end);
	pthread_mutex_unlock(&older_may_end);
	return unused;
}

static void older_ends(void)
{
	pthread_mutex_unlock(&older_may_end);
	pthread_join(older, NULL);
}

static void *guard_across_neighbour(void *unused)
{
	void (*across)(void (*)(void)) = symbol("guard_across");
	unsigned (*guard_value)(void) = symbol("guard_value");
	const unsigned before = guard_value();
	across(older_ends);
	printf("returned, guard %s\n", guard_value() == before ? "unchanged" : "changed");
	fflush(stdout);
	return unused;
}

/* A protected function whose frame lives while threads come and go. */
static void *guard_across_threads(void *where)
{
	void (*across)(void (*)(void)) = symbol("guard_across");
	unsigned (*guard_value)(void) = symbol("guard_value");
	const unsigned before = guard_value();
	across(threads_come_and_go);
	printf("%s returned, guard %s\n", (const char *)where,
	       guard_value() == before ? "unchanged" : "changed");
	fflush(stdout);
	return NULL;
}
#endif

int main(int argc, char **argv)
{
	if (argc < 3) {
		fprintf(stderr, "usage: probe load|guard|across|neighbour|smash|relr|families LIBRARY "
				"[FOLDER COUNT]\n");
		return 2;
	}
#ifndef LINKED
	library = dlopen(argv[2], RTLD_NOW);
	if (library == NULL) {
		printf("%s\n", dlerror());
		return 1;
	}
#endif
	printf("loaded\n");
	fflush(stdout);
	if (strcmp(argv[1], "load") == 0) {
	} else if (strcmp(argv[1], "families") == 0 && argc == 5) {
#ifdef LINKED
		const char *(*run)(const char *, size_t) = families_run;
#else
		const char *(*run)(const char *, size_t) = symbol("families_run");
#endif
		printf("%s\n", run(argv[3], (size_t)atoi(argv[4])));
	} else if (strcmp(argv[1], "guard") == 0) {
		unsigned (*guard_value)(void) = symbol("guard_value");
		printf("main guard %#x\n", guard_value());
		fflush(stdout);
#ifndef NO_THREADS
		pthread_t thread;
		if (pthread_create(&thread, NULL, read_guard, NULL) != 0 || pthread_join(thread, NULL) != 0)
			printf("no second thread\n");
#endif
#ifndef NO_THREADS
	} else if (strcmp(argv[1], "across") == 0) {
		guard_across_threads("main thread");
		pthread_t thread;
		pthread_create(&thread, NULL, guard_across_threads, "second thread");
		pthread_join(thread, NULL);
	} else if (strcmp(argv[1], "neighbour") == 0) {
		pthread_mutex_lock(&older_may_end);
		pthread_create(&older, NULL, wait_to_end, NULL);
		pthread_t thread;
		pthread_create(&thread, NULL, guard_across_neighbour, NULL);
		pthread_join(thread, NULL);
#endif
	} else if (strcmp(argv[1], "relr") == 0) {
		int (*sum)(void) = symbol("relr_sum");
		printf("sum %d\n", sum());
	} else if (strcmp(argv[1], "smash") == 0) {
		void (*smash)(unsigned) = symbol("guard_smash");
		smash(64);
		printf("returned\n");
	} else {
		return 2;
	}
	return 0;
}
