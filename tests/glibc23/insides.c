/* Usage: insides FOLDER
 * Linked against a genuine old glibc and the compatibility library: the
 * calls of the library that rest on that glibc's insides (its DIR, its
 * one-word mutex attribute, its stdio streams, its syslog), each line
 * saying what a call did. FOLDER is an empty folder to work in. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>
#include <wchar.h>

DIR *fdopendir(int fd);
/* In these checked calls room is the buffer's real capacity and n the count asked for. The wide
   ones count both in wide characters, not bytes. */
char *__fgets_chk(char *buffer, size_t room, int n, FILE *stream);
char *__fgets_unlocked_chk(char *buffer, size_t room, int n, FILE *stream);
wchar_t *__fgetws_chk(wchar_t *buffer, size_t room, int n, FILE *stream);
int __swprintf_chk(wchar_t *to, size_t count, int flag, size_t room, const wchar_t *format, ...);
int __fwprintf_chk(FILE *stream, int flag, const wchar_t *format, ...);
void __syslog_chk(int priority, int flag, const char *format, ...);
int pthread_mutexattr_setprotocol(pthread_mutexattr_t *attributes, int protocol);
int pthread_mutexattr_getprotocol(const pthread_mutexattr_t *attributes, int *protocol);
/* Today's pthread.h makes this name stand for pthread_mutexattr_setrobust, new in glibc 2.12. */
int set_robust_np(pthread_mutexattr_t *attributes, int robustness) __asm__("pthread_mutexattr_setrobust_np");

/* Works in the current folder and needs the file "lines" there, which streams() leaves behind. */
static void directory_stream(const char *folder)
{
	const int fd = open(folder, O_RDONLY);
	DIR *stream = fdopendir(fd);
	if (stream == NULL) {
		printf("fdopendir: %s\n", strerror(errno));
		return;
	}
	int entries = 0, found = 0;
	for (struct dirent *entry; (entry = readdir(stream)) != NULL; ++entries)
		found += strcmp(entry->d_name, "lines") == 0;
	printf("fdopendir: dirfd %s, %d entries, lines %s\n", dirfd(stream) == fd ? "same" : "other", entries,
	       found ? "found" : "missing");
	/* Without the rewind the second pass would start at the end and count 0. */
	rewinddir(stream);
	int again = 0;
	while (readdir(stream) != NULL)
		++again;
	printf("rewinddir: %d entries again\n", again);
	closedir(stream);
	/* The stream owns fd, so closedir must close it too. Nothing is opened in between that could
	   reuse the number, so EBADF here means it is really closed. */
	printf("closedir: descriptor %s\n", fcntl(fd, F_GETFD) == -1 && errno == EBADF ? "closed" : "open");
	const int file = open("lines", O_RDONLY);
	/* Cleared so that a failure that sets no errno does not show an older one. A regular file
	   should give ENOTDIR. */
	errno = 0;
	printf("fdopendir of a file: %s\n", fdopendir(file) == NULL ? strerror(errno) : "a stream");
	/* A failed fdopendir leaves the descriptor with the caller; once closed, the same number
	   serves for the EBADF case. */
	close(file);
	errno = 0;
	printf("fdopendir of a closed descriptor: %s\n",
	       fdopendir(file) == NULL ? strerror(errno) : "a stream");
}

static void mutex(void)
{
	pthread_mutexattr_t attributes;
	pthread_mutexattr_init(&attributes);
	/* Set before the protocol and the robustness, so that gettype below shows whether those calls
	   disturbed the type. */
	pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
	printf("setprotocol none %d, inherit %s, robust %s\n",
	       pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_NONE),
	       strerror(pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT)),
	       strerror(set_robust_np(&attributes, PTHREAD_MUTEX_ROBUST_NP)));
	/* A -1 in the output means that a getter stored nothing. */
	int type = -1, protocol = -1;
	pthread_mutexattr_gettype(&attributes, &type);
	pthread_mutexattr_getprotocol(&attributes, &protocol);
	pthread_mutex_t lock;
	const int made = pthread_mutex_init(&lock, &attributes);
	/* The second lock returns 0 only if the recursive type survived; a normal mutex would hang
	   here. */
	const int first = pthread_mutex_lock(&lock), second = pthread_mutex_lock(&lock);
	/* A recursive mutex needs one unlock for each lock, and must be free before it is destroyed. */
	const int busy_elsewhere = pthread_mutex_unlock(&lock) + pthread_mutex_unlock(&lock);
	printf("mutex: type %s, protocol %d, init %d, locked twice %d %d, unlocked %d, destroyed %d\n",
	       type == PTHREAD_MUTEX_RECURSIVE ? "recursive" : "changed", protocol, made, first, second,
	       busy_elsewhere, pthread_mutex_destroy(&lock));
}

static void streams(void)
{
	FILE *file = fopen("lines", "w+");
	fputs("first line\nsecond\n", file);
	/* C requires a reposition or flush between writing to an update stream and reading from it. */
	rewind(file);
	/* "second\n" is 7 characters and a NUL, so it fills text exactly. */
	char text[8], whole[32];
	printf("__fgets_chk: \"%s\"", __fgets_chk(whole, sizeof whole, sizeof whole, file));
	printf(" then \"%s\"", __fgets_unlocked_chk(text, sizeof text, sizeof text, file));
	const char *third = __fgets_chk(text, sizeof text, sizeof text, file) ? "text" : "NULL";
	printf(" then %s, eof %d, error %d\n", third, feof(file) != 0, ferror(file) != 0);
	fclose(file);

	/* Append mode leaves the contents of "lines" alone. A read must set the error flag, not look
	   like end of file. */
	FILE *write_only = fopen("lines", "a");
	const char *nothing = __fgets_chk(text, sizeof text, sizeof text, write_only) ? "text" : "NULL";
	printf("__fgets_chk on a write-only stream: %s, error %d\n", nothing, ferror(write_only) != 0);
	fclose(write_only);

	FILE *wide = fopen("wide", "w+");
	/* Returns 8, the length of "42 wide\n", and as the first operation gives the stream its wide
	   orientation. */
	printf("__fwprintf_chk: %d", __fwprintf_chk(wide, 1, L"%d %ls\n", 42, L"wide"));
	rewind(wide);
	wchar_t line[16];
	const wchar_t *read_back = __fgetws_chk(line, 16, 16, wide);
	/* A mode of 0 only asks for the orientation; a positive answer means wide. */
	printf(", __fgetws_chk: \"%ls\", orientation %d\n", read_back, fwide(wide, 0));
	fclose(wide);

	wchar_t formatted[16];
	const int count = __swprintf_chk(formatted, 16, 1, 16, L"%d-%ls", 7, L"x");
	/* "longer" needs 7 places with its terminator and gets 4, so the result is negative. Writing
	   from place 8 on keeps the "7-x" printed below intact. */
	const int too_long = __swprintf_chk(formatted + 8, 4, 1, 8, L"%ls", L"longer");
	printf("__swprintf_chk: %d \"%ls\", too long %d\n", count, formatted, too_long);
}

static void log_line(void)
{
	/* LOG_PERROR writes to stderr, which would overtake lines still buffered for stdout. */
	fflush(stdout);
	openlog("insides", LOG_PERROR | LOG_NDELAY, LOG_USER);
	/* Set just before the call, since %m prints the text of the current errno. */
	errno = ENOENT;
	__syslog_chk(LOG_ERR, 1, "syslog %d: %m", 7);
	/* Lets LOG_ERR and more urgent priorities through, so the debug line must not appear. */
	setlogmask(LOG_UPTO(LOG_ERR));
	__syslog_chk(LOG_DEBUG, 1, "masked out");
	closelog();
}

int main(int argc, char **argv)
{
	if (argc != 2 || chdir(argv[1]) != 0) {
		fprintf(stderr, "usage: insides EMPTY-FOLDER\n");
		return 2;
	}
	/* Comes first because it creates the "lines" file that directory_stream opens. */
	streams();
	directory_stream(".");
	mutex();
	log_line();
	return 0;
}
