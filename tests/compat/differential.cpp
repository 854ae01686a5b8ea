// Usage: differential [--record FILE | --replay FILE [--explained FILE]...] COMPAT-LIBRARY
// Holds every function of the compatibility library to glibc's own definition
// of the same name, dlvsym(libc, NAME, "GLIBC_2.4"), call by call. Each case
// runs twice, once with glibc's function and once with ours, each time in a
// fresh scratch folder and a child process of its own, and what the two did
// must be the same: the result and errno, what the call printed, how the
// child ended (an abort is a result too) and every file left in the folder.
// A few rows are choices where glibc 2.3 lacks the facility: there ours must
// give the stated result, and glibc's is shown beside it. Prints one line a
// case and exits 1 if any differs.
// With --record it also writes what glibc's functions did to FILE; with
// --replay, on a glibc older than 2.4, it runs only ours and holds each case
// to what FILE says glibc 2.4's did, but for the differences an --explained
// file lists, as "case<TAB>our result there<TAB>why" lines: those must show
// just that result. So it builds against glibc 2.3 too: it
// names errors and signals itself, and reaches the kernel's newer calls
// through syscall().
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <locale.h>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>
#include <wchar.h>

#include "names.h"

namespace {

// What a case's call returned, and errno where it failed.
std::string failure()
{
	return "-1 " + name_of(error_names, errno);
}

std::string number(long result)
{
	return result < 0 ? failure() : std::to_string(result);
}

// An error number returned rather than set, as the pthread calls do.
std::string returned_error(int error)
{
	return error == 0 ? "0" : name_of(error_names, error);
}

std::string text(const char *s)
{
	return s == nullptr ? failure() : "\"" + std::string(s) + "\"";
}

// What a buffer holds up to its first NUL, or to its end: a read may fill it.
template <size_t N> std::string text_in(const char (&buffer)[N])
{
	return "\"" + std::string(buffer, strnlen(buffer, N)) + "\"";
}

std::string wide_text(const wchar_t *s)
{
	if (s == nullptr)
		return failure();
	std::string narrow = "L\"";
	for (; *s != L'\0'; ++s)
		narrow += *s < 128 ? static_cast<char>(*s) : '?';
	return narrow + "\"";
}

std::string cloexec(int fd)
{
	const int flags = fcntl(fd, F_GETFD);
	return flags < 0 ? failure() : (flags & FD_CLOEXEC) != 0 ? "cloexec" : "inherited";
}

int open_directory(const char *path)
{
	return open(path, O_RDONLY | O_DIRECTORY);
}

// "[a b c]".
std::string joined(const std::set<std::string> &names)
{
	std::string all;
	for (const std::string &name : names)
		all += (all.empty() ? "" : " ") + name;
	return "[" + all + "]";
}

// The entries the descriptor's next getdents gives, sorted.
std::string entries_left(int fd)
{
	std::set<std::string> names;
	char buffer[4096];
	for (long got; (got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;)
		for (long at = 0; at < got;) {
			const dirent64 *entry = reinterpret_cast<const dirent64 *>(buffer + at);
			names.insert(entry->d_name);
			at += entry->d_reclen;
		}
	return joined(names);
}

std::string stream_entries(DIR *stream)
{
	std::set<std::string> names;
	errno = 0;
	while (const dirent64 *entry = readdir64(stream))
		names.insert(entry->d_name);
	if (errno != 0)
		return failure();
	return joined(names);
}

// The room of a buffer, as the compiler would have passed it.
template <typename T, size_t N> constexpr size_t room(T (&)[N])
{
	return N;
}

using Run = std::string (*)(void *function);

struct Case {
	const char *function;
	const char *what;
	Run run;
	// Where glibc 2.3 lacks the facility: what ours gives instead.
	const char *ours_instead = nullptr;
};

// The case's own inotify, which glibc 2.3 lacks.
int new_inotify()
{
	return syscall(SYS_inotify_init);
}

int add_watch(int fd, const char *path, uint32_t mask)
{
	return syscall(SYS_inotify_add_watch, fd, path, mask);
}

template <typename F> F as(void *function)
{
	return reinterpret_cast<F>(function);
}

// Calls a function that takes a va_list with the arguments after FORMAT.
using WidePrint = int (*)(FILE *, int, const wchar_t *, va_list);
int call_wide_print(void *function, FILE *stream, int flag, const wchar_t *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	const int written = as<WidePrint>(function)(stream, flag, format, arguments);
	va_end(arguments);
	return written;
}

using WidePrintOut = int (*)(int, const wchar_t *, va_list);
int call_wide_print_out(void *function, int flag, const wchar_t *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	const int written = as<WidePrintOut>(function)(flag, format, arguments);
	va_end(arguments);
	return written;
}

using WidePrintInto = int (*)(wchar_t *, size_t, int, size_t, const wchar_t *, va_list);
int call_wide_print_into(void *function, wchar_t *to, size_t count, int flag, size_t size,
			 const wchar_t *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	const int written = as<WidePrintInto>(function)(to, count, flag, size, format, arguments);
	va_end(arguments);
	return written;
}

using Log = void (*)(int, int, const char *, va_list);
void call_log(void *function, int flag, const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	as<Log>(function)(LOG_INFO, flag, format, arguments);
	va_end(arguments);
}

// Formats in writable memory, as an attacker's would be.
wchar_t writable_wide_count[] = L"ab%n|%d";
// The same with a length modifier, and by position.
wchar_t writable_short_count[] = L"ab%hn|%d";
wchar_t writable_long_long_count[] = L"ab%lln|%d";
wchar_t writable_positional_count[] = L"ab%1$n|%2$d";
// Conversions glibc's printf does not take, which it prints as they stand.
wchar_t writable_mixed_lengths[] = L"ab%hln|%lhn|%0$n";
// A %n after a character that does not convert to a wide one, where glibc
// stops.
wchar_t writable_count_after_a_char[] = L"%c%n";
// A positional format that skips its first argument.
wchar_t skipped_positional[] = L"ab%2$d";
char writable_count[] = "said %n%d";

FILE *output_file()
{
	return fopen("out", "w");
}

std::string printed_to(FILE *stream, int written)
{
	fclose(stream);
	FILE *back = fopen("out", "r");
	char buffer[128] = {};
	const size_t got = back == nullptr ? 0 : fread(buffer, 1, sizeof buffer - 1, back);
	return number(written) + " \"" + std::string(buffer, got) + "\"";
}

void open_log()
{
	openlog("differential", LOG_PERROR, LOG_USER);
}

// A stream on the file "lines": "abc\ndefghij\n".
FILE *lines()
{
	return fopen("lines", "r");
}

std::string read_line(void *function, size_t size, int n, bool wide)
{
	FILE *stream = lines();
	if (wide) {
		wchar_t buffer[16];
		wmemset(buffer, L'#', room(buffer));
		const wchar_t *got =
			as<wchar_t *(*)(wchar_t *, size_t, int, FILE *)>(function)(buffer, size, n, stream);
		return wide_text(got) + " at " + std::to_string(ftell(stream)) + (feof(stream) ? " eof" : "");
	}
	char buffer[16];
	memset(buffer, '#', sizeof buffer);
	const char *got = as<char *(*)(char *, size_t, int, FILE *)>(function)(buffer, size, n, stream);
	return text(got) + " at " + std::to_string(ftell(stream)) + (feof(stream) ? " eof" : "");
}

// A line read from a stream whose error flag an earlier failed write set:
// the flag stays.
std::string read_line_after_error(void *function, bool wide)
{
	FILE *stream = lines();
	if (wide) {
		fputwc(L'x', stream);
		wchar_t buffer[16];
		const wchar_t *got =
			as<wchar_t *(*)(wchar_t *, size_t, int, FILE *)>(function)(buffer, 16, 16, stream);
		return wide_text(got) + ", error flag " + (ferror(stream) ? "kept" : "lost");
	}
	fputc('x', stream);
	char buffer[16];
	const char *got = as<char *(*)(char *, size_t, int, FILE *)>(function)(buffer, 16, 16, stream);
	return text(got) + ", error flag " + (ferror(stream) ? "kept" : "lost");
}

// Each line-reading function: a line that fits, one that fills the room and
// leaves none for the terminator, an N that stops early, N of 1, end of file,
// and an error flag from before.
#define LINE_CASES(name, wide)                                                                               \
	{name, "line fits", [](void *f) { return read_line(f, 5, 16, wide); }},                              \
		{name, "line fills the room", [](void *f) { return read_line(f, 4, 16, wide); }},            \
		{name, "n shorter than the line", [](void *f) { return read_line(f, 2, 3, wide); }},         \
		{name, "n of 1", [](void *f) { return read_line(f, 8, 1, wide); }},                          \
		{name, "n of 0", [](void *f) { return read_line(f, 8, 0, wide); }},                          \
		{name, "an earlier error", [](void *f) { return read_line_after_error(f, wide); }},          \
	{                                                                                                    \
		name, "end of file", [](void *f) {                                                           \
			FILE *stream = lines();                                                              \
			fseek(stream, 0, SEEK_END);                                                          \
			if (wide) {                                                                          \
				wchar_t buffer[8];                                                           \
				return wide_text(as<wchar_t *(*)(wchar_t *, size_t, int, FILE *)>(f)(        \
					buffer, 8, 8, stream));                                              \
			}                                                                                    \
			char buffer[8];                                                                      \
			return text(as<char *(*)(char *, size_t, int, FILE *)>(f)(buffer, 8, 8, stream));    \
		}                                                                                            \
	}

// A destination of 8 wide characters: 7 of '#' and a terminator.
void fill(wchar_t (&to)[8])
{
	wmemset(to, L'#', 8);
	to[7] = L'\0';
}

// Where a call's returned pointer stands in TO, and what TO holds.
std::string wide_outcome(const wchar_t *result, const wchar_t *to)
{
	return "returned to+" + std::to_string(result - to) + ", " + wide_text(to);
}

// A call (TO, FROM, COUNT, ROOM) on wide arrays of 4: COUNT of 4 fits, 5 does
// not; the room is in wide characters, not bytes.
using WideCopy = wchar_t *(*)(wchar_t *, const wchar_t *, size_t, size_t);
std::string wide_copy_call(void *function, size_t count, size_t size)
{
	wchar_t to[8];
	fill(to);
	return wide_outcome(as<WideCopy>(function)(to, L"abcdefg", count, size), to);
}

std::string wide_set_call(void *function, size_t count, size_t size)
{
	wchar_t to[8];
	fill(to);
	return wide_outcome(
		as<wchar_t *(*)(wchar_t *, wchar_t, size_t, size_t)>(function)(to, L'x', count, size), to);
}

// (TO, FROM, ROOM): strcpy's kind, the string's terminator included.
std::string wide_string_call(void *function, const wchar_t *from, size_t size)
{
	wchar_t to[8];
	fill(to);
	return wide_outcome(as<wchar_t *(*)(wchar_t *, const wchar_t *, size_t)>(function)(to, from, size),
			    to);
}

std::string wide_cat_call(void *function, const wchar_t *from, size_t size)
{
	wchar_t to[8] = L"ab";
	return wide_outcome(as<wchar_t *(*)(wchar_t *, const wchar_t *, size_t)>(function)(to, from, size),
			    to);
}

std::string wide_ncat_call(void *function, const wchar_t *from, size_t count, size_t size)
{
	wchar_t to[8] = L"ab";
	return wide_outcome(
		as<wchar_t *(*)(wchar_t *, const wchar_t *, size_t, size_t)>(function)(to, from, count, size),
		to);
}

// The fixture's multibyte text in UTF-8, é two bytes.
const char utf8_text[] = "h\xc3\xa9llo";
const wchar_t wide_utf8_text[] = L"h\u00e9llo";

void utf8_locale()
{
	setlocale(LC_ALL, "C.UTF-8");
}

std::string to_wide_call(void *function, int kind, size_t count, size_t size)
{
	utf8_locale();
	wchar_t to[8];
	wmemset(to, L'#', 8);
	to[7] = L'\0';
	const char *from = utf8_text;
	mbstate_t state{};
	size_t converted;
	if (kind == 0)
		converted = as<size_t (*)(wchar_t *, const char *, size_t, size_t)>(function)(to, from, count,
											      size);
	else if (kind == 1)
		converted = as<size_t (*)(wchar_t *, const char **, size_t, mbstate_t *, size_t)>(function)(
			to, &from, count, &state, size);
	else
		converted = as<size_t (*)(wchar_t *, const char **, size_t, size_t, mbstate_t *, size_t)>(
			function)(to, &from, 4, count, &state, size);
	return std::to_string(static_cast<long>(converted)) + ", source at " +
	       std::to_string(from == nullptr ? -1 : from - utf8_text) + ", " + wide_text(to);
}

std::string to_multibyte_call(void *function, int kind, size_t count, size_t size)
{
	utf8_locale();
	char to[8];
	memset(to, '#', 8);
	to[7] = '\0';
	const wchar_t *from = wide_utf8_text;
	mbstate_t state{};
	size_t converted;
	if (kind == 0)
		converted = as<size_t (*)(char *, const wchar_t *, size_t, size_t)>(function)(to, from, count,
											      size);
	else if (kind == 1)
		converted = as<size_t (*)(char *, const wchar_t **, size_t, mbstate_t *, size_t)>(function)(
			to, &from, count, &state, size);
	else
		converted = as<size_t (*)(char *, const wchar_t **, size_t, size_t, mbstate_t *, size_t)>(
			function)(to, &from, 3, count, &state, size);
	return std::to_string(static_cast<long>(converted)) + ", source at " +
	       std::to_string(from == nullptr ? -1 : from - wide_utf8_text) + ", " + text(to);
}

// A room of MB_CUR_MAX, which the locale sets.
constexpr size_t room_of_mb_cur_max = SIZE_MAX;

std::string one_character_call(void *function, bool restartable, size_t size)
{
	utf8_locale();
	if (size == room_of_mb_cur_max)
		size = MB_CUR_MAX;
	char to[8] = {};
	mbstate_t state{};
	const long written = restartable
				     ? static_cast<long>(as<size_t (*)(char *, wchar_t, mbstate_t *, size_t)>(
					       function)(to, L'\u00e9', &state, size))
				     : as<int (*)(char *, wchar_t, size_t)>(function)(to, L'\u00e9', size);
	return std::to_string(written) + ", " + text(to);
}

// (FD, BUFFER, COUNT, ROOM) reads of the file "lines".
std::string read_call(void *function, size_t count, size_t size)
{
	char buffer[8] = {};
	const int fd = open("lines", O_RDONLY);
	const long got = as<ssize_t (*)(int, void *, size_t, size_t)>(function)(fd, buffer, count, size);
	return number(got) + " " + text_in(buffer);
}

template <typename Offset> std::string pread_call(void *function, size_t count, size_t size)
{
	char buffer[8] = {};
	const int fd = open("lines", O_RDONLY);
	const long got = as<ssize_t (*)(int, void *, size_t, Offset, size_t)>(function)(fd, buffer, count,
											Offset(4), size);
	return number(got) + " " + text_in(buffer) + ", offset " + std::to_string(lseek(fd, 0, SEEK_CUR));
}

std::string receive_call(void *function, bool from, size_t count, size_t size)
{
	int ends[2];
	socketpair(AF_UNIX, SOCK_DGRAM, 0, ends);
	send(ends[1], "datagram", 8, 0);
	char buffer[8] = {};
	long got;
	if (from) {
		sockaddr_storage address;
		socklen_t length = sizeof address;
		got = as<ssize_t (*)(int, void *, size_t, size_t, int, sockaddr *, socklen_t *)>(function)(
			ends[0], buffer, count, size, 0, reinterpret_cast<sockaddr *>(&address), &length);
	} else {
		got = as<ssize_t (*)(int, void *, size_t, size_t, int)>(function)(ends[0], buffer, count,
										  size, 0);
	}
	return number(got) + " \"" + std::string(buffer, got > 0 ? got : 0) + "\"";
}

// (BUFFER, SIZE, ROOM) for the calls that fill a name in.
std::string name_call(void *function, size_t size, size_t size_room)
{
	char buffer[256] = {};
	return number(as<int (*)(char *, size_t, size_t)>(function)(buffer, size, size_room));
}

// The folder the case runs in, as the parent made it.
std::string work_folder;

std::string cwd_result(const char *got, const char *buffer)
{
	if (got == nullptr)
		return failure();
	return got == buffer ? "the buffer, ending " + std::string(got).substr(work_folder.size() - 5)
			     : "another buffer";
}

using Stat = int (*)(int, int, const char *, void *, int);
template <typename Status>
std::string stat_call(void *function, int version, int dirfd, const char *path, int flags)
{
	Status status;
	memset(&status, 0x5a, sizeof status);
	const int result = as<Stat>(function)(version, dirfd, path, &status, flags);
	if (result != 0)
		return number(result);
	// From the directory itself, with the oldest calls, which every kernel has.
	struct stat64 reference;
	const int here = open(".", O_RDONLY);
	if (dirfd != AT_FDCWD)
		fchdir(dirfd);
	(flags & AT_SYMLINK_NOFOLLOW ? lstat64 : stat64)(path, &reference);
	fchdir(here);
	close(here);
	char line[200];
	snprintf(line, sizeof line, "0, mode %06o nlink %u size %lld, ino %s, mtime %s",
		 static_cast<unsigned>(status.st_mode), static_cast<unsigned>(status.st_nlink),
		 static_cast<long long>(status.st_size),
		 status.st_ino == reference.st_ino ? "right" : "wrong",
		 status.st_mtim.tv_sec == reference.st_mtim.tv_sec &&
				 status.st_mtim.tv_nsec == reference.st_mtim.tv_nsec
			 ? "right"
			 : "wrong");
	return line;
}

std::string times_of(const char *path)
{
	struct stat64 status;
	if (lstat64(path, &status) != 0)
		return failure();
	return "atime " + std::to_string(status.st_atim.tv_sec) + "." +
	       std::to_string(status.st_atim.tv_nsec) + " mtime " + std::to_string(status.st_mtim.tv_sec) +
	       "." + std::to_string(status.st_mtim.tv_nsec);
}

const timeval some_times[2] = {{1000000000, 250000}, {1100000000, 500000}};

// The lowest free descriptor: where one a call opened and left open shows.
int lowest_free_descriptor()
{
	const int fd = dup(0);
	close(fd);
	return fd;
}

std::string fdopendir_call(void *function, int fd)
{
	const int free_before = lowest_free_descriptor();
	DIR *stream = as<DIR *(*)(int)>(function)(fd);
	if (stream == nullptr)
		return failure();
	std::string result =
		stream_entries(stream) + ", dirfd " + (dirfd(stream) == fd ? "the same" : "another");
	result += ", " + cloexec(fd);
	if (lowest_free_descriptor() != free_before)
		result += ", a descriptor of its own left open";
	closedir(stream);
	result += fcntl(fd, F_GETFD) < 0 && errno == EBADF ? ", closed by closedir" : ", left open";
	return result;
}

// Starts BLOCKING(FUNCTION) in a thread, where it blocks, and cancels the
// thread. A call that is no cancellation point keeps it blocked, and the
// alarm ends the child.
std::string cancelled_while_blocked(void *function, void *(*blocking)(void *))
{
	pthread_t thread;
	pthread_create(&thread, nullptr, blocking, function);
	usleep(100000);
	pthread_cancel(thread);
	alarm(5);
	void *result = nullptr;
	pthread_join(thread, &result);
	return result == PTHREAD_CANCELED ? "cancelled" : "returned";
}

// A FIFO no one writes to: opening it to read blocks.
void *open_lonely_fifo(void *function)
{
	mkfifo("fifo", 0600);
	return reinterpret_cast<void *>(
		as<int (*)(int, const char *, int, ...)>(function)(AT_FDCWD, "fifo", O_RDONLY));
}

volatile sig_atomic_t signals_taken;

void take_signal(int)
{
	++signals_taken;
}

using MutexAttribute = int (*)(pthread_mutexattr_t *, int);
using MutexAttributeGet = int (*)(const pthread_mutexattr_t *, int *);

std::string attribute_set(void *function, int value)
{
	pthread_mutexattr_t attribute;
	pthread_mutexattr_init(&attribute);
	return returned_error(as<MutexAttribute>(function)(&attribute, value));
}

std::string attribute_get(void *function)
{
	pthread_mutexattr_t attribute;
	pthread_mutexattr_init(&attribute);
	int value = -99;
	const int error = as<MutexAttributeGet>(function)(&attribute, &value);
	return returned_error(error) + ", " + std::to_string(value);
}

const Case fortify_cases[] = {
	{"__stack_chk_fail", "aborts",
	 [](void *f) {
		 as<void (*)()>(f)();
		 return std::string("returned");
	 }},

	{"__fwprintf_chk", "flag 0",
	 [](void *f) {
		 FILE *out = output_file();
		 return printed_to(out, as<int (*)(FILE *, int, const wchar_t *, ...)>(f)(out, 0, L"%d %ls",
											  42, L"wide"));
	 }},
	{"__fwprintf_chk", "flag 1, %n in a writable format",
	 [](void *f) {
		 FILE *out = output_file();
		 int count = 0;
		 return printed_to(out, as<int (*)(FILE *, int, const wchar_t *, ...)>(f)(
						out, 1, writable_wide_count, &count, 7));
	 }},
	{"__fwprintf_chk", "flag 1, %n in a read-only format",
	 [](void *f) {
		 FILE *out = output_file();
		 int count = 0;
		 const int written =
			 as<int (*)(FILE *, int, const wchar_t *, ...)>(f)(out, 1, L"ab%n|%d", &count, 7);
		 return printed_to(out, written) + ", count " + std::to_string(count);
	 }},
	{"__fwprintf_chk", "flag 0, %n in a writable format",
	 [](void *f) {
		 FILE *out = output_file();
		 int count = 0;
		 const int written = as<int (*)(FILE *, int, const wchar_t *, ...)>(f)(
			 out, 0, writable_wide_count, &count, 7);
		 return printed_to(out, written) + ", count " + std::to_string(count);
	 }},
	{"__vfwprintf_chk", "flag 1",
	 [](void *f) {
		 FILE *out = output_file();
		 return printed_to(out, call_wide_print(f, out, 1, L"%5.1f|%c", 2.25, L'z'));
	 }},
	{"__vfwprintf_chk", "flag 2, %n in a writable format",
	 [](void *f) {
		 FILE *out = output_file();
		 int count = 0;
		 return printed_to(out, call_wide_print(f, out, 2, writable_wide_count, &count, 7));
	 }},
	{"__wprintf_chk", "flag 1 to standard output",
	 [](void *f) {
		 return number(as<int (*)(int, const wchar_t *, ...)>(f)(1, L"[%d %ls]", 7, L"out"));
	 }},
	{"__wprintf_chk", "flag 1, %n in a writable format",
	 [](void *f) {
		 int count = 0;
		 return number(as<int (*)(int, const wchar_t *, ...)>(f)(1, writable_wide_count, &count, 7));
	 }},
	{"__vwprintf_chk", "flag 0 to standard output",
	 [](void *f) { return number(call_wide_print_out(f, 0, L"<%x>", 255)); }},
	{"__vwprintf_chk", "flag 1, %n in a writable format",
	 [](void *f) {
		 int count = 0;
		 return number(call_wide_print_out(f, 1, writable_wide_count, &count, 7));
	 }},
	{"__swprintf_chk", "count equal to the room",
	 [](void *f) {
		 wchar_t to[8];
		 const int written = as<int (*)(wchar_t *, size_t, int, size_t, const wchar_t *, ...)>(f)(
			 to, 8, 1, room(to), L"%d-%d", 12, 34);
		 return number(written) + " " + wide_text(to);
	 }},
	{"__swprintf_chk", "count one more than the room",
	 [](void *f) {
		 wchar_t to[8];
		 return number(as<int (*)(wchar_t *, size_t, int, size_t, const wchar_t *, ...)>(f)(
			 to, 9, 1, room(to), L"%d", 1));
	 }},
	{"__swprintf_chk", "output longer than the count",
	 [](void *f) {
		 wchar_t to[8];
		 const int written = as<int (*)(wchar_t *, size_t, int, size_t, const wchar_t *, ...)>(f)(
			 to, 4, 0, room(to), L"%s", "toolong");
		 return number(written);
	 }},
	{"__vswprintf_chk", "fits",
	 [](void *f) {
		 wchar_t to[8];
		 const int written = call_wide_print_into(f, to, 8, 1, room(to), L"%ls!", L"abc");
		 return number(written) + " " + wide_text(to);
	 }},
	{"__vswprintf_chk", "count one more than the room",
	 [](void *f) {
		 wchar_t to[8];
		 return number(call_wide_print_into(f, to, 9, 0, room(to), L"x"));
	 }},
	{"__vswprintf_chk", "flag 1, %n in a writable format",
	 [](void *f) {
		 wchar_t to[8];
		 int count = 0;
		 return number(call_wide_print_into(f, to, 8, 1, room(to), writable_wide_count, &count, 7));
	 }},
	{"__vswprintf_chk", "flag 1, %hn in a writable format",
	 [](void *f) {
		 wchar_t to[8];
		 short count = 0;
		 return number(call_wide_print_into(f, to, 8, 1, room(to), writable_short_count, &count, 7));
	 }},
	{"__vswprintf_chk", "flag 1, %lln in a writable format",
	 [](void *f) {
		 wchar_t to[8];
		 long long count = 0;
		 return number(
			 call_wide_print_into(f, to, 8, 1, room(to), writable_long_long_count, &count, 7));
	 }},
	{"__vswprintf_chk", "flag 1, %1$n in a writable format",
	 [](void *f) {
		 wchar_t to[8];
		 int count = 0;
		 return number(
			 call_wide_print_into(f, to, 8, 1, room(to), writable_positional_count, &count, 7));
	 }},
	{"__swprintf_chk", "count 0, %n in a writable format",
	 [](void *f) {
		 wchar_t to[8];
		 int count = 0;
		 return number(as<int (*)(wchar_t *, size_t, int, size_t, const wchar_t *, ...)>(f)(
			 to, 0, 1, room(to), writable_wide_count, &count, 7));
	 }},
	{"__vswprintf_chk", "count 0, %n in a writable format",
	 [](void *f) {
		 wchar_t to[8];
		 int count = 0;
		 return number(call_wide_print_into(f, to, 0, 1, room(to), writable_wide_count, &count, 7));
	 }},
	{"__vswprintf_chk", "flag 1, %hln, %lhn and %0$n in a writable format",
	 [](void *f) {
		 wchar_t to[32];
		 const int written = call_wide_print_into(f, to, 32, 1, room(to), writable_mixed_lengths);
		 return number(written) + " " + wide_text(to);
	 }},
	{"__vswprintf_chk", "flag 1, %n in a writable format after a %c that does not convert",
	 [](void *f) {
		 wchar_t to[8];
		 int count = 0;
		 return number(call_wide_print_into(f, to, 8, 1, room(to), writable_count_after_a_char, 0xff, &count));
	 }},
	{"__vswprintf_chk", "flag 1, %2$d and no %1$",
	 [](void *f) {
		 wchar_t to[8];
		 return number(call_wide_print_into(f, to, 8, 1, room(to), skipped_positional, 1, 2));
	 }},
	{"__vswprintf_chk", "flag 0, %2$d and no %1$",
	 [](void *f) {
		 wchar_t to[8];
		 const int written = call_wide_print_into(f, to, 8, 0, room(to), L"ab%2$d", 1, 2);
		 return number(written) + " " + wide_text(to);
	 }},
	{"__syslog_chk", "flag 1, %2$d and no %1$",
	 [](void *f) {
		 open_log();
		 as<void (*)(int, int, const char *, ...)>(f)(LOG_INFO, 1, "said %2$d", 1, 2);
		 return std::string("returned");
	 }},
	{"__syslog_chk", "flag 1",
	 [](void *f) {
		 open_log();
		 as<void (*)(int, int, const char *, ...)>(f)(LOG_INFO, 1, "%d %s", 42, "said");
		 return std::string("returned");
	 }},
	{"__syslog_chk", "flag 1, %n in a writable format",
	 [](void *f) {
		 open_log();
		 int count = 0;
		 as<void (*)(int, int, const char *, ...)>(f)(LOG_INFO, 1, writable_count, &count, 7);
		 return std::string("returned");
	 }},
	{"__syslog_chk", "flag 0, %n in a writable format",
	 [](void *f) {
		 open_log();
		 int count = 0;
		 as<void (*)(int, int, const char *, ...)>(f)(LOG_INFO, 0, writable_count, &count, 7);
		 return "returned, count " + std::to_string(count);
	 }},
	{"__syslog_chk", "flag 1, %n in a writable format, a priority the mask leaves out",
	 [](void *f) {
		 open_log();
		 setlogmask(LOG_UPTO(LOG_ERR));
		 int count = 0;
		 as<void (*)(int, int, const char *, ...)>(f)(LOG_INFO, 1, writable_count, &count, 7);
		 return "returned, count " + std::to_string(count);
	 }},
	{"__vsyslog_chk", "flag 1, %m",
	 [](void *f) {
		 open_log();
		 errno = ENOENT;
		 call_log(f, 1, "%s: %m", "missing");
		 return std::string("returned");
	 }},
	{"__vsyslog_chk", "flag 1, %n in a writable format",
	 [](void *f) {
		 open_log();
		 int count = 0;
		 call_log(f, 1, writable_count, &count, 7);
		 return std::string("returned");
	 }},
	{"__vsyslog_chk", "flag 1, %n in a read-only format",
	 [](void *f) {
		 open_log();
		 int count = 0;
		 call_log(f, 1, "read-only %n%d", &count, 7);
		 return "returned, count " + std::to_string(count);
	 }},

	LINE_CASES("__fgets_chk", false),
	LINE_CASES("__fgets_unlocked_chk", false),
	LINE_CASES("__fgetws_chk", true),
	LINE_CASES("__fgetws_unlocked_chk", true),

	{"__read_chk", "count equal to the room", [](void *f) { return read_call(f, 8, 8); }},
	{"__read_chk", "count one more than the room", [](void *f) { return read_call(f, 9, 8); }},
	{"__pread_chk", "count equal to the room", [](void *f) { return pread_call<off_t>(f, 8, 8); }},
	{"__pread_chk", "count one more than the room", [](void *f) { return pread_call<off_t>(f, 9, 8); }},
	{"__pread64_chk", "count equal to the room", [](void *f) { return pread_call<off64_t>(f, 8, 8); }},
	{"__pread64_chk", "count one more than the room",
	 [](void *f) { return pread_call<off64_t>(f, 9, 8); }},
	{"__recv_chk", "count equal to the room", [](void *f) { return receive_call(f, false, 8, 8); }},
	{"__recv_chk", "count one more than the room", [](void *f) { return receive_call(f, false, 9, 8); }},
	{"__recvfrom_chk", "count equal to the room", [](void *f) { return receive_call(f, true, 8, 8); }},
	{"__recvfrom_chk", "count one more than the room",
	 [](void *f) { return receive_call(f, true, 9, 8); }},
	{"__readlink_chk", "count equal to the room",
	 [](void *f) {
		 char buffer[8] = {};
		 const std::string result = number(
			 as<ssize_t (*)(const char *, char *, size_t, size_t)>(f)("d/l", buffer, 8, 8));
		 return result + " " + text_in(buffer);
	 }},
	{"__readlink_chk", "count one more than the room",
	 [](void *f) {
		 char buffer[8] = {};
		 return number(as<ssize_t (*)(const char *, char *, size_t, size_t)>(f)("d/l", buffer, 9, 8));
	 }},
	{"__getcwd_chk", "size equal to the room",
	 [](void *f) {
		 char buffer[PATH_MAX];
		 return cwd_result(
			 as<char *(*)(char *, size_t, size_t)>(f)(buffer, sizeof buffer, sizeof buffer),
			 buffer);
	 }},
	{"__getcwd_chk", "size one more than the room",
	 [](void *f) {
		 char buffer[PATH_MAX];
		 return cwd_result(
			 as<char *(*)(char *, size_t, size_t)>(f)(buffer, sizeof buffer + 1, sizeof buffer),
			 buffer);
	 }},
	{"__getcwd_chk", "path longer than the size",
	 [](void *f) {
		 char buffer[4];
		 return cwd_result(as<char *(*)(char *, size_t, size_t)>(f)(buffer, 4, 4), buffer);
	 }},
	{"__getwd_chk", "path fits",
	 [](void *f) {
		 char buffer[PATH_MAX];
		 return cwd_result(as<char *(*)(char *, size_t)>(f)(buffer, sizeof buffer), buffer);
	 }},
	{"__getwd_chk", "path longer than the room",
	 [](void *f) {
		 char buffer[4];
		 return cwd_result(as<char *(*)(char *, size_t)>(f)(buffer, 4), buffer);
	 }},
	{"__realpath_chk", "room of PATH_MAX",
	 [](void *f) {
		 char buffer[PATH_MAX];
		 const char *got =
			 as<char *(*)(const char *, char *, size_t)>(f)("d/./l", buffer, sizeof buffer);
		 return got == nullptr ? failure() : "ends " + std::string(got).substr(strlen(got) - 4);
	 }},
	{"__realpath_chk", "on through a file",
	 [](void *f) {
		 char buffer[PATH_MAX];
		 std::string said;
		 for (const char *path : {"d/f/", "d/f/.", "d/f/..", "d/l/"})
			 said += std::string(said.empty() ? "" : ", ") +
				 text(as<char *(*)(const char *, char *, size_t)>(f)(path, buffer, sizeof buffer));
		 return said;
	 }},
	{"__realpath_chk", "missing file",
	 [](void *f) {
		 char buffer[PATH_MAX];
		 return text(
			 as<char *(*)(const char *, char *, size_t)>(f)("d/missing", buffer, sizeof buffer));
	 }},
	{"__realpath_chk", "room one less than PATH_MAX",
	 [](void *f) {
		 char buffer[PATH_MAX];
		 return text(as<char *(*)(const char *, char *, size_t)>(f)("d", buffer, sizeof buffer - 1));
	 }},
	{"__confstr_chk", "size equal to the room",
	 [](void *f) {
		 char buffer[64] = {};
		 const size_t needed =
			 as<size_t (*)(int, char *, size_t, size_t)>(f)(_CS_PATH, buffer, 64, 64);
		 return std::to_string(needed) + " " + text(buffer);
	 }},
	{"__confstr_chk", "size one more than the room",
	 [](void *f) {
		 char buffer[64] = {};
		 return std::to_string(
			 as<size_t (*)(int, char *, size_t, size_t)>(f)(_CS_PATH, buffer, 65, 64));
	 }},
	{"__getgroups_chk", "count that fits the room in bytes",
	 [](void *f) {
		 gid_t groups[4];
		 const int got = as<int (*)(int, gid_t *, size_t)>(f)(4, groups, sizeof groups);
		 return got < 0 ? failure() : "ok";
	 }},
	{"__getgroups_chk", "count one more than the room holds",
	 [](void *f) {
		 gid_t groups[4];
		 return number(as<int (*)(int, gid_t *, size_t)>(f)(5, groups, sizeof groups));
	 }},
	// glibc multiplies the count by the size of a group id, which wraps.
	{"__getgroups_chk", "a count whose size in bytes wraps",
	 [](void *f) {
		 gid_t groups[1];
		 return number(as<int (*)(int, gid_t *, size_t)>(f)(0x40000001, groups, sizeof groups));
	 },
	 "killed by SIGABRT"},
	{"__getgroups_chk", "negative count",
	 [](void *f) {
		 gid_t groups[4];
		 return number(as<int (*)(int, gid_t *, size_t)>(f)(-1, groups, sizeof groups));
	 }},
	{"__gethostname_chk", "size equal to the room", [](void *f) { return name_call(f, 64, 64); }},
	{"__gethostname_chk", "size one more than the room", [](void *f) { return name_call(f, 65, 64); }},
	{"__getdomainname_chk", "size equal to the room", [](void *f) { return name_call(f, 64, 64); }},
	{"__getdomainname_chk", "size one more than the room", [](void *f) { return name_call(f, 65, 64); }},
	{"__getlogin_r_chk", "size equal to the room",
	 [](void *f) {
		 char buffer[64];
		 return returned_error(as<int (*)(char *, size_t, size_t)>(f)(buffer, 64, 64));
	 }},
	{"__getlogin_r_chk", "size one more than the room",
	 [](void *f) {
		 char buffer[64];
		 return returned_error(as<int (*)(char *, size_t, size_t)>(f)(buffer, 65, 64));
	 }},
	{"__ttyname_r_chk", "not a terminal",
	 [](void *f) {
		 char buffer[64];
		 return returned_error(as<int (*)(int, char *, size_t, size_t)>(f)(open("lines", O_RDONLY),
										   buffer, 64, 64));
	 }},
	{"__ttyname_r_chk", "size one more than the room",
	 [](void *f) {
		 char buffer[64];
		 return returned_error(as<int (*)(int, char *, size_t, size_t)>(f)(0, buffer, 65, 64));
	 }},
	{"__ptsname_r_chk", "not a terminal",
	 [](void *f) {
		 char buffer[64];
		 return returned_error(as<int (*)(int, char *, size_t, size_t)>(f)(open("lines", O_RDONLY),
										   buffer, 64, 64));
	 }},
	{"__ptsname_r_chk", "size one more than the room",
	 [](void *f) {
		 char buffer[64];
		 return returned_error(as<int (*)(int, char *, size_t, size_t)>(f)(0, buffer, 65, 64));
	 }},
	{"__stpncpy_chk", "count equal to the room",
	 [](void *f) {
		 char to[6];
		 const char *end =
			 as<char *(*)(char *, const char *, size_t, size_t)>(f)(to, "abc", 6, sizeof to);
		 return "end at " + std::to_string(end - to) + ", " + std::string(to, 6).replace(3, 3, "000");
	 }},
	{"__stpncpy_chk", "count one more than the room",
	 [](void *f) {
		 char to[6];
		 as<char *(*)(char *, const char *, size_t, size_t)>(f)(to, "abc", 7, sizeof to);
		 return std::string("returned");
	 }},

	{"__wmemcpy_chk", "count equal to the room", [](void *f) { return wide_copy_call(f, 4, 4); }},
	{"__wmemcpy_chk", "count one more than the room", [](void *f) { return wide_copy_call(f, 5, 4); }},
	{"__wmemmove_chk", "count equal to the room", [](void *f) { return wide_copy_call(f, 4, 4); }},
	{"__wmemmove_chk", "overlapping",
	 [](void *f) {
		 wchar_t buffer[8] = L"abcdefg";
		 as<WideCopy>(f)(buffer + 1, buffer, 4, 6);
		 return wide_text(buffer);
	 }},
	{"__wmemmove_chk", "count one more than the room", [](void *f) { return wide_copy_call(f, 5, 4); }},
	{"__wmempcpy_chk", "count equal to the room", [](void *f) { return wide_copy_call(f, 4, 4); }},
	{"__wmempcpy_chk", "count one more than the room", [](void *f) { return wide_copy_call(f, 5, 4); }},
	{"__wmemset_chk", "count equal to the room", [](void *f) { return wide_set_call(f, 4, 4); }},
	{"__wmemset_chk", "count one more than the room", [](void *f) { return wide_set_call(f, 5, 4); }},
	{"__wcsncpy_chk", "count equal to the room", [](void *f) { return wide_copy_call(f, 4, 4); }},
	{"__wcsncpy_chk", "count one more than the room", [](void *f) { return wide_copy_call(f, 5, 4); }},
	{"__wcpncpy_chk", "count equal to the room", [](void *f) { return wide_copy_call(f, 4, 4); }},
	{"__wcpncpy_chk", "count one more than the room", [](void *f) { return wide_copy_call(f, 5, 4); }},
	{"__wcpncpy_chk", "source shorter than the count",
	 [](void *f) {
		 wchar_t to[8];
		 fill(to);
		 const wchar_t *end = as<WideCopy>(f)(to, L"ab", 5, room(to));
		 std::string all; // the padding too, each L'\0' as 0
		 for (const wchar_t c : to)
			 all += c == L'\0' ? '0' : static_cast<char>(c);
		 return "returned to+" + std::to_string(end - to) + ", " + all;
	 }},
	{"__wcscpy_chk", "string and terminator fill the room",
	 [](void *f) { return wide_string_call(f, L"abc", 4); }},
	{"__wcscpy_chk", "terminator one past the room",
	 [](void *f) { return wide_string_call(f, L"abcd", 4); }},
	{"__wcpcpy_chk", "string and terminator fill the room",
	 [](void *f) { return wide_string_call(f, L"abc", 4); }},
	{"__wcpcpy_chk", "terminator one past the room",
	 [](void *f) { return wide_string_call(f, L"abcd", 4); }},
	{"__wcscat_chk", "result fills the room", [](void *f) { return wide_cat_call(f, L"cde", 6); }},
	{"__wcscat_chk", "terminator one past the room",
	 [](void *f) { return wide_cat_call(f, L"cdef", 6); }},
	{"__wcscat_chk", "destination not terminated within the room",
	 [](void *f) { return wide_cat_call(f, L"", 2); }},
	{"__wcsncat_chk", "count cuts the source, result fills the room",
	 [](void *f) { return wide_ncat_call(f, L"cdefg", 3, 6); }},
	{"__wcsncat_chk", "terminator one past the room",
	 [](void *f) { return wide_ncat_call(f, L"cdefg", 4, 6); }},
	{"__wcsncat_chk", "source shorter than the count",
	 [](void *f) { return wide_ncat_call(f, L"c", 4, 4); }},
	{"__wcsncat_chk", "count of 0", [](void *f) { return wide_ncat_call(f, L"cdefg", 0, 3); }},

	{"__mbstowcs_chk", "count equal to the room", [](void *f) { return to_wide_call(f, 0, 4, 4); }},
	{"__mbstowcs_chk", "count one more than the room", [](void *f) { return to_wide_call(f, 0, 5, 4); }},
	{"__mbsrtowcs_chk", "count equal to the room", [](void *f) { return to_wide_call(f, 1, 6, 6); }},
	{"__mbsrtowcs_chk", "count one more than the room", [](void *f) { return to_wide_call(f, 1, 7, 6); }},
	{"__mbsnrtowcs_chk", "count equal to the room", [](void *f) { return to_wide_call(f, 2, 6, 6); }},
	{"__mbsnrtowcs_chk", "count one more than the room",
	 [](void *f) { return to_wide_call(f, 2, 7, 6); }},
	{"__wcstombs_chk", "count equal to the room, in bytes",
	 [](void *f) { return to_multibyte_call(f, 0, 7, 7); }},
	{"__wcstombs_chk", "count one more than the room",
	 [](void *f) { return to_multibyte_call(f, 0, 8, 7); }},
	{"__wcsrtombs_chk", "count equal to the room", [](void *f) { return to_multibyte_call(f, 1, 3, 3); }},
	{"__wcsrtombs_chk", "count one more than the room",
	 [](void *f) { return to_multibyte_call(f, 1, 4, 3); }},
	{"__wcsnrtombs_chk", "count equal to the room",
	 [](void *f) { return to_multibyte_call(f, 2, 7, 7); }},
	{"__wcsnrtombs_chk", "count one more than the room",
	 [](void *f) { return to_multibyte_call(f, 2, 8, 7); }},
	{"__wcrtomb_chk", "room of MB_CUR_MAX",
	 [](void *f) { return one_character_call(f, true, room_of_mb_cur_max); }},
	{"__wcrtomb_chk", "room below MB_CUR_MAX that holds the character",
	 [](void *f) { return one_character_call(f, true, 2); }},
	{"__wcrtomb_chk", "room one short of the character",
	 [](void *f) { return one_character_call(f, true, 1); }},
	{"__wctomb_chk", "room of MB_CUR_MAX",
	 [](void *f) { return one_character_call(f, false, room_of_mb_cur_max); }},
	{"__wctomb_chk", "room below MB_CUR_MAX", [](void *f) { return one_character_call(f, false, 2); }},
};

using OpenAt = int (*)(int, const char *, int, ...);

std::string opened(int fd)
{
	if (fd < 0)
		return failure();
	char buffer[16] = {};
	const long got = read(fd, buffer, sizeof buffer - 1);
	return got < 0 ? "opened, " + failure() : "opened, " + text(buffer) + ", " + cloexec(fd);
}

const Case at_cases[] = {
	{"openat", "relative",
	 [](void *f) { return opened(as<OpenAt>(f)(open_directory("d"), "f", O_RDONLY)); }},
	{"openat", "absolute",
	 [](void *f) {
		 return opened(as<OpenAt>(f)(open_directory("d"), (work_folder + "/d/f").c_str(), O_RDONLY));
	 }},
	{"openat", "AT_FDCWD",
	 [](void *f) { return opened(as<OpenAt>(f)(AT_FDCWD, "d/f", O_RDONLY | O_CLOEXEC)); }},
	{"openat", "missing",
	 [](void *f) { return opened(as<OpenAt>(f)(open_directory("d"), "missing", O_RDONLY)); }},
	{"openat", "empty path",
	 [](void *f) { return opened(as<OpenAt>(f)(open_directory("d"), "", O_RDONLY)); }},
	{"openat", "closed directory", [](void *f) { return opened(as<OpenAt>(f)(99, "f", O_RDONLY)); }},
	{"openat", "file as directory",
	 [](void *f) { return opened(as<OpenAt>(f)(open("lines", O_RDONLY), "f", O_RDONLY)); }},
	{"openat", "create with a mode",
	 [](void *f) {
		 umask(022);
		 return opened(as<OpenAt>(f)(open_directory("d"), "new", O_RDWR | O_CREAT | O_EXCL, 0664));
	 }},
	{"openat", "create existing with O_EXCL",
	 [](void *f) {
		 return opened(as<OpenAt>(f)(open_directory("d"), "f", O_RDWR | O_CREAT | O_EXCL, 0664));
	 }},
	{"openat64", "relative",
	 [](void *f) { return opened(as<OpenAt>(f)(open_directory("d"), "f", O_RDONLY)); }},
	{"openat64", "create with a mode",
	 [](void *f) {
		 umask(0);
		 return opened(as<OpenAt>(f)(open_directory("d"), "new", O_WRONLY | O_CREAT, 0604));
	 }},
	{"openat64", "through a link, O_NOFOLLOW",
	 [](void *f) { return opened(as<OpenAt>(f)(open_directory("d"), "l", O_RDONLY | O_NOFOLLOW)); }},
	{"openat64", "a file over 2 GiB",
	 [](void *f) {
		 const int fd = as<OpenAt>(f)(AT_FDCWD, "big", O_RDONLY);
		 return fd < 0 ? failure() : std::string("opened");
	 }},
	{"openat", "a FIFO with no writer, cancelled",
	 [](void *f) { return cancelled_while_blocked(f, open_lonely_fifo); }},
	{"openat64", "a FIFO with no writer, cancelled",
	 [](void *f) { return cancelled_while_blocked(f, open_lonely_fifo); }},

	{"mkdirat", "creates",
	 [](void *f) {
		 umask(022);
		 return number(as<int (*)(int, const char *, mode_t)>(f)(open_directory("d"), "new", 0777));
	 }},
	{"mkdirat", "exists",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, mode_t)>(f)(open_directory("d"), "s", 0777));
	 }},
	{"__xmknodat", "a FIFO",
	 [](void *f) {
		 dev_t device = 0;
		 return number(as<int (*)(int, int, const char *, mode_t, dev_t *)>(f)(
			 1, open_directory("d"), "fifo", S_IFIFO | 0640, &device));
	 }},
	{"__xmknodat", "unknown version",
	 [](void *f) {
		 dev_t device = 0;
		 return number(as<int (*)(int, int, const char *, mode_t, dev_t *)>(f)(
			 0, open_directory("d"), "fifo", S_IFIFO | 0640, &device));
	 }},
	{"__xmknodat", "device number wider than 32 bits",
	 [](void *f) {
		 dev_t device = 1ull << 40;
		 return number(as<int (*)(int, int, const char *, mode_t, dev_t *)>(f)(
			 1, open_directory("d"), "node", S_IFCHR | 0600, &device));
	 }},
	{"mkfifoat", "creates",
	 [](void *f) {
		 umask(0);
		 return number(as<int (*)(int, const char *, mode_t)>(f)(open_directory("d"), "fifo", 0666));
	 }},
	{"mkfifoat", "exists",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, mode_t)>(f)(open_directory("d"), "f", 0666));
	 }},
	{"unlinkat", "a file",
	 [](void *f) { return number(as<int (*)(int, const char *, int)>(f)(open_directory("d"), "f", 0)); }},
	{"unlinkat", "a directory, AT_REMOVEDIR",
	 [](void *f) {
		 return number(
			 as<int (*)(int, const char *, int)>(f)(open_directory("d"), "s", AT_REMOVEDIR));
	 }},
	{"unlinkat", "a directory without AT_REMOVEDIR",
	 [](void *f) { return number(as<int (*)(int, const char *, int)>(f)(open_directory("d"), "s", 0)); }},
	{"unlinkat", "a full directory",
	 [](void *f) { return number(as<int (*)(int, const char *, int)>(f)(AT_FDCWD, "d", AT_REMOVEDIR)); }},
	{"unlinkat", "unknown flag",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int)>(f)(open_directory("d"), "f", 0x4000));
	 }},
	{"readlinkat", "a link",
	 [](void *f) {
		 char buffer[16] = {};
		 const std::string result = number(as<ssize_t (*)(int, const char *, char *, size_t)>(f)(
			 open_directory("d"), "l", buffer, sizeof buffer));
		 return result + " " + text(buffer);
	 }},
	{"readlinkat", "buffer shorter than the target",
	 [](void *f) {
		 char buffer[16] = {};
		 const std::string result = number(
			 as<ssize_t (*)(int, const char *, char *, size_t)>(f)(AT_FDCWD, "far", buffer, 3));
		 return result + " " + text(buffer);
	 }},
	{"readlinkat", "not a link",
	 [](void *f) {
		 char buffer[16] = {};
		 return number(as<ssize_t (*)(int, const char *, char *, size_t)>(f)(open_directory("d"), "f",
										     buffer, sizeof buffer));
	 }},
	{"symlinkat", "creates",
	 [](void *f) {
		 return number(as<int (*)(const char *, int, const char *)>(f)("../lines",
									       open_directory("d"), "new"));
	 }},
	{"symlinkat", "exists",
	 [](void *f) {
		 return number(
			 as<int (*)(const char *, int, const char *)>(f)("x", open_directory("d"), "f"));
	 }},
	{"linkat", "relative to two directories",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, const char *, int)>(f)(
			 open_directory("d"), "f", AT_FDCWD, "hard", 0));
	 }},
	{"linkat", "a link, followed",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, const char *, int)>(f)(
			 open_directory("d"), "l", open_directory("d/s"), "hard", AT_SYMLINK_FOLLOW));
	 }},
	{"linkat", "a link, not followed",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, const char *, int)>(f)(
			 open_directory("d"), "l", open_directory("d/s"), "hard", 0));
	 }},
	{"linkat", "unknown flag",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, const char *, int)>(f)(
			 open_directory("d"), "f", AT_FDCWD, "hard", 0x10));
	 }},
	{"renameat", "moves",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, const char *)>(f)(
			 open_directory("d"), "f", open_directory("d/s"), "g"));
	 }},
	{"renameat", "missing",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, const char *)>(f)(
			 open_directory("d"), "missing", AT_FDCWD, "g"));
	 }},
	{"fchownat", "a file",
	 [](void *f) {
		 const int result = as<int (*)(int, const char *, uid_t, gid_t, int)>(f)(open_directory("d"),
											 "f", 1234, 5678, 0);
		 struct stat64 status;
		 lstat64("d/f", &status);
		 return number(result) + ", owner " + std::to_string(status.st_uid) + ":" +
			std::to_string(status.st_gid);
	 }},
	{"fchownat", "a link itself",
	 [](void *f) {
		 const int result = as<int (*)(int, const char *, uid_t, gid_t, int)>(f)(
			 open_directory("d"), "l", 1234, 5678, AT_SYMLINK_NOFOLLOW);
		 struct stat64 link, target;
		 lstat64("d/l", &link);
		 lstat64("d/f", &target);
		 return number(result) + ", link " + std::to_string(link.st_uid) + ", target " +
			std::to_string(target.st_uid);
	 }},
	{"fchownat", "unknown flag",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, uid_t, gid_t, int)>(f)(open_directory("d"), "f",
										    0, 0, 0x4000));
	 }},
	{"fchmodat", "a file",
	 [](void *f) {
		 return number(
			 as<int (*)(int, const char *, mode_t, int)>(f)(open_directory("d"), "f", 0604, 0));
	 }},
	{"fchmodat", "through a link",
	 [](void *f) {
		 return number(
			 as<int (*)(int, const char *, mode_t, int)>(f)(open_directory("d"), "l", 0600, 0));
	 }},
	{"fchmodat", "a link itself, AT_SYMLINK_NOFOLLOW",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, mode_t, int)>(f)(open_directory("d"), "l", 0600,
									      AT_SYMLINK_NOFOLLOW));
	 }},
	{"fchmodat", "a file, AT_SYMLINK_NOFOLLOW",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, mode_t, int)>(f)(open_directory("d"), "f", 0600,
									      AT_SYMLINK_NOFOLLOW));
	 },
	 "-1 EOPNOTSUPP"},
	{"fchmodat", "unknown flag",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, mode_t, int)>(f)(open_directory("d"), "f", 0600,
									      0x4000));
	 }},
	{"futimesat", "relative path",
	 [](void *f) {
		 const std::string result = number(as<int (*)(int, const char *, const timeval *)>(f)(
			 open_directory("d"), "f", some_times));
		 return result + ", " + times_of("d/f");
	 }},
	{"futimesat", "no path: the descriptor's file",
	 [](void *f) {
		 const std::string result = number(as<int (*)(int, const char *, const timeval *)>(f)(
			 open("d/f", O_RDONLY), nullptr, some_times));
		 return result + ", " + times_of("d/f");
	 }},
	{"futimesat", "microseconds out of range",
	 [](void *f) {
		 const timeval wrong[2] = {{1, 1000000}, {1, 0}};
		 return number(
			 as<int (*)(int, const char *, const timeval *)>(f)(open_directory("d"), "f", wrong));
	 }},
	{"futimesat", "no path, microseconds out of range",
	 [](void *f) {
		 const timeval wrong[2] = {{1, 0}, {1, 5000000}};
		 return number(as<int (*)(int, const char *, const timeval *)>(f)(open("d/f", O_RDONLY),
										  nullptr, wrong));
	 },
	 "-1 EINVAL"},
	{"futimesat", "missing",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, const timeval *)>(f)(open_directory("d"),
										  "missing", some_times));
	 }},
	{"faccessat", "read",
	 [](void *f) {
		 return number(
			 as<int (*)(int, const char *, int, int)>(f)(open_directory("d"), "f", R_OK, 0));
	 }},
	{"faccessat", "run a file no one may run",
	 [](void *f) {
		 return number(
			 as<int (*)(int, const char *, int, int)>(f)(open_directory("d"), "f", X_OK, 0));
	 }},
	{"faccessat", "run, AT_EACCESS",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, int)>(f)(open_directory("d"), "x", X_OK,
									   AT_EACCESS));
	 }},
	{"faccessat", "a dangling link itself",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, int)>(f)(AT_FDCWD, "dangling", F_OK,
									   AT_SYMLINK_NOFOLLOW));
	 }},
	{"faccessat", "a dangling link, followed",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, int)>(f)(AT_FDCWD, "dangling", F_OK, 0));
	 }},
	{"faccessat", "write, AT_EACCESS and AT_SYMLINK_NOFOLLOW",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, int, int)>(f)(open_directory("d"), "l", W_OK,
									   AT_EACCESS | AT_SYMLINK_NOFOLLOW));
	 }},
	{"faccessat", "read, AT_EACCESS, as another real user",
	 [](void *f) {
		 close(open("secret", O_CREAT | O_WRONLY, 0600));
		 if (setresuid(65534, geteuid(), geteuid()) != 0)
			 return "no setresuid: " + failure();
		 return number(as<int (*)(int, const char *, int, int)>(f)(AT_FDCWD, "secret", R_OK, AT_EACCESS));
	 }},
	{"faccessat", "search a folder no one may search, AT_SYMLINK_NOFOLLOW",
	 [](void *f) {
		 mkdir("shut", 0);
		 return number(as<int (*)(int, const char *, int, int)>(f)(AT_FDCWD, "shut", X_OK, AT_SYMLINK_NOFOLLOW));
	 }},
	{"faccessat", "unknown flag",
	 [](void *f) {
		 return number(
			 as<int (*)(int, const char *, int, int)>(f)(open_directory("d"), "f", R_OK, 0x4000));
	 }},
	{"eaccess", "read",
	 [](void *f) { return number(as<int (*)(const char *, int)>(f)("d/f", R_OK | W_OK)); }},
	{"eaccess", "run a file no one may run",
	 [](void *f) { return number(as<int (*)(const char *, int)>(f)("d/f", X_OK)); }},
	{"eaccess", "run", [](void *f) { return number(as<int (*)(const char *, int)>(f)("d/x", X_OK)); }},
	{"eaccess", "read, as another real user",
	 [](void *f) {
		 close(open("secret", O_CREAT | O_WRONLY, 0600));
		 if (setresuid(65534, geteuid(), geteuid()) != 0)
			 return "no setresuid: " + failure();
		 return number(as<int (*)(const char *, int)>(f)("secret", R_OK));
	 }},
	{"eaccess", "missing",
	 [](void *f) { return number(as<int (*)(const char *, int)>(f)("d/missing", F_OK)); }},
	{"__fxstatat", "a file",
	 [](void *f) { return stat_call<struct stat>(f, 3, open_directory("d"), "f", 0); }},
	{"__fxstatat", "a link itself",
	 [](void *f) { return stat_call<struct stat>(f, 3, open_directory("d"), "l", AT_SYMLINK_NOFOLLOW); }},
	{"__fxstatat", "unknown version",
	 [](void *f) { return stat_call<struct stat>(f, 1, open_directory("d"), "f", 0); }},
	{"__fxstatat", "unknown version, missing",
	 [](void *f) { return stat_call<struct stat>(f, 1, open_directory("d"), "missing", 0); }},
	{"__fxstatat", "size beyond 2 GiB",
	 [](void *f) { return stat_call<struct stat>(f, 3, AT_FDCWD, "big", 0); }},
	{"__fxstatat64", "through a link",
	 [](void *f) { return stat_call<struct stat64>(f, 3, open_directory("d"), "l", 0); }},
	{"__fxstatat64", "a link itself",
	 [](void *f) {
		 return stat_call<struct stat64>(f, 3, open_directory("d"), "l", AT_SYMLINK_NOFOLLOW);
	 }},
	{"__fxstatat64", "size beyond 2 GiB",
	 [](void *f) { return stat_call<struct stat64>(f, 3, AT_FDCWD, "big", 0); }},
	{"__fxstatat64", "unknown version",
	 [](void *f) { return stat_call<struct stat64>(f, 1, open_directory("d"), "f", 0); }},
	{"__fxstatat64", "unknown flag",
	 [](void *f) { return stat_call<struct stat64>(f, 3, open_directory("d"), "f", 0x4000); }},

	{"fdopendir", "a fresh descriptor", [](void *f) { return fdopendir_call(f, open_directory("d")); }},
	{"fdopendir", "a descriptor already read from",
	 [](void *f) {
		 const int fd = open_directory("many");
		 char buffer[200];
		 syscall(SYS_getdents64, fd, buffer, sizeof buffer); // a few entries
		 const std::string rest = entries_left(dup(fd));
		 lseek(fd, 0, SEEK_SET);
		 syscall(SYS_getdents64, fd, buffer, sizeof buffer);
		 return "rest " + rest + ", stream " + fdopendir_call(f, fd);
	 }},
	{"fdopendir", "a dup shares the offset",
	 [](void *f) {
		 const int fd = open_directory("d");
		 const int copy = dup(fd);
		 DIR *stream = as<DIR *(*)(int)>(f)(fd);
		 if (stream == nullptr)
			 return failure();
		 const std::string read = stream_entries(stream);
		 return read + ", then the dup reads " + entries_left(copy) + ", dup " + cloexec(copy);
	 }},
	{"fdopendir", "close-on-exec already set",
	 [](void *f) { return fdopendir_call(f, open("d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }},
	{"fdopendir", "a file", [](void *f) { return fdopendir_call(f, open("lines", O_RDONLY)); }},
	{"fdopendir", "a closed descriptor", [](void *f) { return fdopendir_call(f, 99); }},
	// glibc 2.4 made its own stream; ours takes one opendir makes, and so
	// needs a free descriptor for a moment.
	{"fdopendir", "one descriptor left",
	 [](void *f) {
		 const int fd = open_directory("d");
		 const rlimit limit = {static_cast<rlim_t>(fd + 1), 4096};
		 setrlimit(RLIMIT_NOFILE, &limit);
		 const std::string result = fdopendir_call(f, fd);
		 rlimit after;
		 getrlimit(RLIMIT_NOFILE, &after);
		 // Room again for the record of the result.
		 const rlimit room_again = {4096, 4096};
		 setrlimit(RLIMIT_NOFILE, &room_again);
		 return result + ", limit " + (after.rlim_cur == limit.rlim_cur ? "as set" : "changed");
	 },
	 "-1 EMFILE, limit as set"},
	{"fdopendir", "where the root cannot be read (a chroot whose root is 0711)",
	 [](void *f) {
		 mkdir("jail", 0711);
		 mkdir("jail/d", 0755);
		 close(open("jail/d/e", O_CREAT | O_WRONLY, 0644));
		 const int fd = open_directory("jail/d");
		 // In a child: the case's result is recorded outside the jail.
		 int ends[2];
		 pipe(ends);
		 if (fork() == 0) {
			 std::string result = "no chroot: " + failure();
			 if (chroot("jail") == 0 && chdir("/d") == 0 && setgid(65534) == 0 && setuid(65534) == 0)
				 result = fdopendir_call(f, fd);
			 write(ends[1], result.data(), result.size());
			 _exit(0);
		 }
		 close(ends[1]);
		 char said[256];
		 const long got = read(ends[0], said, sizeof said);
		 wait(nullptr);
		 return got < 0 ? failure() : std::string(said, got);
	 }},
};

const Case other_cases[] = {
	{"inotify_init", "a watch and its event",
	 [](void *f) {
		 const int fd = as<int (*)()>(f)();
		 if (fd < 0)
			 return failure();
		 const int watch = add_watch(fd, "d", IN_CREATE);
		 close(open("d/born", O_CREAT | O_WRONLY, 0600));
		 char buffer[256];
		 const long got = read(fd, buffer, sizeof buffer);
		 const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer);
		 return "watch " + std::to_string(watch) + ", event " +
			(got > 0 ? std::string(event->name) : failure()) + ", " + cloexec(fd);
	 }},
	{"inotify_add_watch", "a folder",
	 [](void *f) {
		 const int fd = new_inotify();
		 const std::string first =
			 number(as<int (*)(int, const char *, uint32_t)>(f)(fd, "d", IN_DELETE));
		 return first + ", again " +
			number(as<int (*)(int, const char *, uint32_t)>(f)(fd, "d", IN_DELETE));
	 }},
	{"inotify_add_watch", "missing",
	 [](void *f) {
		 return number(
			 as<int (*)(int, const char *, uint32_t)>(f)(new_inotify(), "missing", IN_DELETE));
	 }},
	{"inotify_add_watch", "not an inotify descriptor",
	 [](void *f) {
		 return number(as<int (*)(int, const char *, uint32_t)>(f)(open("lines", O_RDONLY), "d",
									   IN_DELETE));
	 }},
	{"inotify_rm_watch", "a watch",
	 [](void *f) {
		 const int fd = new_inotify();
		 return number(as<int (*)(int, int)>(f)(fd, add_watch(fd, "d", IN_DELETE)));
	 }},
	{"inotify_rm_watch", "no such watch",
	 [](void *f) { return number(as<int (*)(int, int)>(f)(new_inotify(), 7)); }},
	{"unshare", "nothing", [](void *f) { return number(as<int (*)(int)>(f)(0)); }},
	{"unshare", "unknown flag", [](void *f) { return number(as<int (*)(int)>(f)(1)); }},
	{"ppoll", "data waiting",
	 [](void *f) {
		 int ends[2];
		 pipe(ends);
		 write(ends[1], "x", 1);
		 pollfd watched[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLOUT, 0}};
		 const timespec timeout = {5, 0};
		 const int ready = as<int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *)>(f)(
			 watched, 2, &timeout, nullptr);
		 return number(ready) + ", revents " + std::to_string(watched[0].revents) + " " +
			std::to_string(watched[1].revents) + ", timeout left " +
			std::to_string(timeout.tv_sec);
	 }},
	{"ppoll", "times out",
	 [](void *f) {
		 int ends[2];
		 pipe(ends);
		 pollfd watched = {ends[0], POLLIN, 0};
		 const timespec timeout = {0, 20000000};
		 return number(as<int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *)>(f)(
			 &watched, 1, &timeout, nullptr));
	 }},
	{"ppoll", "a signal the mask lets in",
	 [](void *f) {
		 signal(SIGUSR1, take_signal);
		 sigset_t blocked, open_mask, after;
		 sigemptyset(&blocked);
		 sigaddset(&blocked, SIGUSR1);
		 sigprocmask(SIG_BLOCK, &blocked, nullptr);
		 raise(SIGUSR1); // pending until the mask lets it in
		 sigemptyset(&open_mask);
		 int ends[2];
		 pipe(ends);
		 pollfd watched = {ends[0], POLLIN, 0};
		 const timespec timeout = {1, 0}; // what a fallback that misses the signal waits
		 const std::string result =
			 number(as<int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *)>(f)(
				 &watched, 1, &timeout, &open_mask));
		 sigprocmask(SIG_BLOCK, nullptr, &after);
		 return result + ", taken " + std::to_string(signals_taken) + ", blocked after " +
			std::to_string(sigismember(&after, SIGUSR1));
	 }},
	{"ppoll", "nothing to wait for and no timeout, cancelled",
	 [](void *f) {
		 return cancelled_while_blocked(f, [](void *function) {
			 as<int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *)>(function)(
				 nullptr, 0, nullptr, nullptr);
			 return static_cast<void *>(nullptr);
		 });
	 }},
	{"ppoll", "invalid timeout",
	 [](void *f) {
		 pollfd watched = {0, POLLIN, 0};
		 const timespec timeout = {0, 1000000000};
		 return number(as<int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *)>(f)(
			 &watched, 1, &timeout, nullptr));
	 }},
	{"open_wmemstream", "through a flush and a close",
	 [](void *f) {
		 wchar_t *buffer = nullptr;
		 size_t size = 99;
		 FILE *stream = as<FILE *(*)(wchar_t **, size_t *)>(f)(&buffer, &size);
		 if (stream == nullptr)
			 return failure();
		 fwprintf(stream, L"%d wide", 12);
		 fflush(stream);
		 std::string result = "flushed " + wide_text(buffer) + " size " + std::to_string(size);
		 fputws(L" more", stream);
		 fclose(stream);
		 return result + ", closed " + wide_text(buffer) + " size " + std::to_string(size);
	 },
	 "-1 ENOSYS"},

	{"pthread_mutexattr_getprotocol", "a new attribute", [](void *f) { return attribute_get(f); }},
	{"pthread_mutexattr_setprotocol", "none",
	 [](void *f) { return attribute_set(f, PTHREAD_PRIO_NONE); }},
	{"pthread_mutexattr_setprotocol", "inherit",
	 [](void *f) { return attribute_set(f, PTHREAD_PRIO_INHERIT); }, "EOPNOTSUPP"},
	{"pthread_mutexattr_setprotocol", "protect",
	 [](void *f) { return attribute_set(f, PTHREAD_PRIO_PROTECT); }, "EOPNOTSUPP"},
	{"pthread_mutexattr_setprotocol", "unknown", [](void *f) { return attribute_set(f, 9); }},
	{"pthread_mutexattr_getprioceiling", "a new attribute", [](void *f) { return attribute_get(f); }},
	{"pthread_mutexattr_setprioceiling", "the lowest",
	 [](void *f) { return attribute_set(f, sched_get_priority_min(SCHED_FIFO)); }},
	{"pthread_mutexattr_setprioceiling", "another", [](void *f) { return attribute_set(f, 50); },
	 "EOPNOTSUPP"},
	{"pthread_mutexattr_setprioceiling", "below the range", [](void *f) { return attribute_set(f, 0); }},
	{"pthread_mutexattr_setprioceiling", "above the range",
	 [](void *f) { return attribute_set(f, 100); }},
	{"pthread_mutexattr_getrobust_np", "a new attribute", [](void *f) { return attribute_get(f); }},
	{"pthread_mutexattr_setrobust_np", "stalled",
	 [](void *f) { return attribute_set(f, PTHREAD_MUTEX_STALLED_NP); }},
	{"pthread_mutexattr_setrobust_np", "robust",
	 [](void *f) { return attribute_set(f, PTHREAD_MUTEX_ROBUST_NP); }, "EOPNOTSUPP"},
	{"pthread_mutexattr_setrobust_np", "unknown", [](void *f) { return attribute_set(f, 5); }},
	{"pthread_mutex_getprioceiling", "a plain mutex",
	 [](void *f) {
		 pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
		 int ceiling = -99;
		 return returned_error(as<int (*)(const pthread_mutex_t *, int *)>(f)(&mutex, &ceiling)) +
			", " + std::to_string(ceiling);
	 }},
	{"pthread_mutex_setprioceiling", "a plain mutex",
	 [](void *f) {
		 pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
		 int old = -99;
		 return returned_error(as<int (*)(pthread_mutex_t *, int, int *)>(f)(&mutex, 10, &old)) +
			", " + std::to_string(old);
	 }},
	{"pthread_mutex_consistent_np", "a plain mutex",
	 [](void *f) {
		 pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
		 pthread_mutex_lock(&mutex);
		 return returned_error(as<int (*)(pthread_mutex_t *)>(f)(&mutex));
	 }},
	{"pthread_mutex_consistent_np", "an error-checking mutex",
	 [](void *f) {
		 pthread_mutex_t mutex = PTHREAD_ERRORCHECK_MUTEX_INITIALIZER_NP;
		 return returned_error(as<int (*)(pthread_mutex_t *)>(f)(&mutex));
	 }},
};

// The scratch folder every case starts in.
void lay_out(const std::string &work)
{
	auto file = [&](const char *name, const char *content, mode_t mode) {
		const std::string path = work + "/" + name;
		FILE *out = fopen(path.c_str(), "w");
		fputs(content, out);
		fclose(out);
		chmod(path.c_str(), mode);
	};
	mkdir(work.c_str(), 0755);
	mkdir((work + "/d").c_str(), 0755);
	mkdir((work + "/d/s").c_str(), 0755);
	mkdir((work + "/many").c_str(), 0755);
	file("d/f", "hello", 0644);
	file("d/x", "#!/bin/sh\n", 0755);
	file("lines", "abc\ndefghij\n", 0644);
	symlink("f", (work + "/d/l").c_str());
	symlink("missing", (work + "/dangling").c_str());
	symlink("a-target-far-longer-than-three", (work + "/far").c_str());
	for (int n = 0; n < 30; ++n)
		file(("many/entry-" + std::to_string(n)).c_str(), "", 0644);
	// Sparse: a size no 32-bit struct stat can hold.
	file("big", "", 0644);
	truncate64((work + "/big").c_str(), 3ll << 30);
}

// Every file in FOLDER, sorted, with its kind, mode, size and content or
// target: what a case left behind.
std::string files_in(const std::string &folder)
{
	static std::set<std::string> *seen;
	std::set<std::string> found;
	seen = &found;
	nftw64(
		folder.c_str(),
		[](const char *path, const struct stat64 *status, int, FTW *) {
			std::string line = path + std::string(" ") + std::to_string(status->st_mode) + " " +
					   std::to_string(status->st_nlink) + " " +
					   std::to_string(status->st_uid) + ":" +
					   std::to_string(status->st_gid);
			if (S_ISLNK(status->st_mode)) {
				char target[256] = {};
				readlink(path, target, sizeof target - 1);
				line += " -> " + std::string(target);
			} else if (S_ISREG(status->st_mode)) {
				line += " size " + std::to_string(status->st_size);
				if (status->st_size < 64) {
					char content[64] = {};
					FILE *in = fopen(path, "r");
					line += " \"" +
						std::string(content, fread(content, 1, sizeof content, in)) +
						"\"";
					fclose(in);
				}
			}
			seen->insert(line.substr(line.find("/work")));
			return 0;
		},
		16, FTW_PHYS);
	std::string all;
	for (const std::string &line : found)
		all += "  " + line + "\n";
	return all;
}

std::string read_all(const std::string &path)
{
	std::string all;
	FILE *in = fopen(path.c_str(), "r");
	if (in == nullptr)
		return all;
	char buffer[4096];
	for (size_t got; (got = fread(buffer, 1, sizeof buffer, in)) > 0;)
		all.append(buffer, got);
	fclose(in);
	return all;
}

// What qemu-i386 adds when the program it runs dies of a signal.
std::string without_emulator_lines(const std::string &said)
{
	std::string kept;
	size_t start = 0;
	while (start < said.size()) {
		size_t end = said.find('\n', start);
		end = end == std::string::npos ? said.size() : end + 1;
		const std::string line = said.substr(start, end - start);
		if (line.rfind("qemu: ", 0) != 0)
			kept += line;
		start = end;
	}
	return kept;
}

struct Outcome {
	std::string result; // the case's own account, or how the child ended
	std::string full;   // everything compared
};

// Runs CASE with FUNCTION in a child of its own in a fresh scratch folder.
Outcome run_case(const Case &c, void *function)
{
	char root_template[] = "/tmp/differential-XXXXXX";
	const std::string root = mkdtemp(root_template);
	const std::string work = root + "/work";
	lay_out(work);
	// Nothing buffered for the child to write again.
	fflush(nullptr);
	const pid_t pid = fork();
	if (pid == 0) {
		work_folder = work;
		const int out = open((root + "/stdout").c_str(), O_WRONLY | O_CREAT, 0600);
		const int err = open((root + "/stderr").c_str(), O_WRONLY | O_CREAT, 0600);
		const int null = open("/dev/null", O_RDONLY);
		dup2(null, 0);
		dup2(out, 1);
		dup2(err, 2);
		// A stream of its own: the parent's has printed, and so is narrow.
		stdout = fdopen(1, "w");
		if (chdir(work.c_str()) != 0)
			_exit(120);
		// A call that fails without setting errno shows what it was before:
		// the same on every glibc, whatever the set-up left there.
		errno = 0;
		const std::string result = c.run(function);
		FILE *record = fopen((root + "/result").c_str(), "w");
		fputs(result.c_str(), record);
		fclose(record);
		fflush(nullptr);
		_exit(0);
	}
	int status = 0;
	waitpid(pid, &status, 0);
	Outcome outcome;
	if (WIFSIGNALED(status))
		outcome.result = "killed by SIG" + name_of(signal_names, WTERMSIG(status));
	else if (WEXITSTATUS(status) != 0)
		outcome.result = "exit " + std::to_string(WEXITSTATUS(status));
	else
		outcome.result = read_all(root + "/result");
	const std::string err = without_emulator_lines(read_all(root + "/stderr"));
	outcome.full = "result: " + outcome.result + "\nstandard output: \"" + read_all(root + "/stdout") +
		       "\"\nstandard error: \"" + err + "\"\nfiles:\n" + files_in(work);
	// The 64-bit walk: the 32-bit one stops with EOVERFLOW at "big".
	nftw64(
		root.c_str(),
		[](const char *path, const struct stat64 *, int, FTW *) { return remove(path); }, 16,
		FTW_DEPTH | FTW_PHYS);
	return outcome;
}

// The record of what glibc's functions did: for each case its name line, the
// sizes of its result and of everything compared, then those.
void write_record(FILE *record, const std::string &name, const Outcome &outcome)
{
	fprintf(record, "%s\n%zu %zu\n", name.c_str(), outcome.result.size(), outcome.full.size());
	fwrite(outcome.result.data(), 1, outcome.result.size(), record);
	fwrite(outcome.full.data(), 1, outcome.full.size(), record);
}

std::map<std::string, Outcome> read_record(const char *path)
{
	std::map<std::string, Outcome> recorded;
	const std::string all = read_all(path);
	for (size_t at = 0; at < all.size();) {
		const size_t name_end = all.find('\n', at);
		const size_t sizes_end =
			name_end == std::string::npos ? name_end : all.find('\n', name_end + 1);
		char *after = nullptr;
		size_t result_size = 0, full_size = 0;
		if (sizes_end != std::string::npos) {
			result_size = strtoul(all.c_str() + name_end + 1, &after, 10);
			full_size = strtoul(after, &after, 10);
		}
		const size_t left = sizes_end == std::string::npos ? 0 : all.size() - sizes_end - 1;
		if (sizes_end == std::string::npos || after != all.c_str() + sizes_end ||
		    result_size > left || full_size > left - result_size) {
			fprintf(stderr, "differential: %s is not a record\n", path);
			exit(2);
		}
		Outcome &outcome = recorded[all.substr(at, name_end - at)];
		outcome.result = all.substr(sizes_end + 1, result_size);
		outcome.full = all.substr(sizes_end + 1 + result_size, full_size);
		at = sizes_end + 1 + result_size + full_size;
	}
	return recorded;
}

// Each explained difference's case, and the result ours gives there.
void read_explained(const char *path, std::map<std::string, std::string> &explained)
{
	const std::string all = read_all(path);
	size_t at = 0;
	for (size_t end; at < all.size(); at = end + 1) {
		end = all.find('\n', at);
		if (end == std::string::npos)
			end = all.size();
		const std::string line = all.substr(at, end - at);
		if (line.empty() || line[0] == '#')
			continue;
		const size_t tab = line.find('\t'), second_tab = line.find('\t', tab + 1);
		if (second_tab == std::string::npos) {
			fprintf(stderr, "differential: %s: not \"case<TAB>result<TAB>why\": %s\n", path,
				line.c_str());
			exit(2);
		}
		explained[line.substr(0, tab)] = line.substr(tab + 1, second_tab - tab - 1);
	}
	if (at == 0) {
		fprintf(stderr, "differential: nothing explained in %s\n", path);
		exit(2);
	}
}

} // namespace

int main(int argc, char **argv)
{
	const char *usage =
		"usage: differential [--record FILE | --replay FILE [--explained FILE]...] COMPAT-LIBRARY\n";
	const char *record_path = nullptr, *replay_path = nullptr;
	std::map<std::string, std::string> explained;
	int at = 1;
	for (; at + 1 < argc && strncmp(argv[at], "--", 2) == 0; at += 2) {
		if (strcmp(argv[at], "--record") == 0)
			record_path = argv[at + 1];
		else if (strcmp(argv[at], "--replay") == 0)
			replay_path = argv[at + 1];
		else if (strcmp(argv[at], "--explained") == 0)
			read_explained(argv[at + 1], explained);
		else
			break;
	}
	if (at != argc - 1 || (record_path != nullptr && replay_path != nullptr) ||
	    (!explained.empty() && replay_path == nullptr)) {
		fputs(usage, stderr);
		return 2;
	}
	// The multibyte cases convert in UTF-8: without the locale they would
	// all fail alike and show nothing.
	if (setlocale(LC_ALL, "C.UTF-8") == nullptr) {
		fprintf(stderr, "differential: no C.UTF-8 locale (LOCPATH=%s)\n",
			getenv("LOCPATH") != nullptr ? getenv("LOCPATH") : "");
		return 2;
	}
	setlocale(LC_ALL, "C");
	const bool replaying = replay_path != nullptr;
	void *ours = dlopen(argv[at], RTLD_NOW | RTLD_LOCAL);
	void *glibc = replaying ? nullptr : dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
	if (ours == nullptr || (!replaying && glibc == nullptr)) {
		fprintf(stderr, "differential: %s\n", dlerror());
		return 2;
	}
	FILE *record = record_path != nullptr ? fopen(record_path, "w") : nullptr;
	if (record_path != nullptr && record == nullptr) {
		perror(record_path);
		return 2;
	}
	const std::map<std::string, Outcome> recorded =
		replaying ? read_record(replay_path) : std::map<std::string, Outcome>();
	const char *theirs_called = replaying ? "glibc 2.4 (recorded)" : "glibc";
	struct Family {
		const char *name;
		const Case *begin, *end;
	};
	const Family families[] = {
		{"fortify checks", std::begin(fortify_cases), std::end(fortify_cases)},
		{"*at calls", std::begin(at_cases), std::end(at_cases)},
		{"the rest", std::begin(other_cases), std::end(other_cases)},
	};
	int differing = 0, cases = 0;
	std::set<std::string> names, functions;
	for (const Family &family : families) {
		printf("== %s\n", family.name);
		for (const Case *c = family.begin; c != family.end; ++c) {
			++cases;
			functions.insert(c->function);
			const std::string name = std::string(c->function) + ", " + c->what;
			if (!names.insert(name).second) {
				printf("%s: named twice\n", name.c_str());
				++differing;
				continue;
			}
			const auto found = recorded.find(name);
			void *theirs = replaying ? nullptr : dlvsym(glibc, c->function, "GLIBC_2.4");
			void *mine = dlsym(ours, c->function);
			if ((replaying ? found == recorded.end() : theirs == nullptr) || mine == nullptr) {
				printf("%s: no %s definition\n", name.c_str(),
				       mine != nullptr ? theirs_called : "compatibility library");
				++differing;
				continue;
			}
			const Outcome glibc_outcome = replaying ? found->second : run_case(*c, theirs);
			const Outcome our_outcome = run_case(*c, mine);
			if (record != nullptr)
				write_record(record, name, glibc_outcome);
			if (c->ours_instead != nullptr) {
				const bool as_chosen = our_outcome.result == c->ours_instead;
				printf("%s: %s: ours %s, %s %s\n", name.c_str(),
				       as_chosen ? "chosen" : "DIFFERS FROM THE CHOICE",
				       our_outcome.result.c_str(), theirs_called,
				       glibc_outcome.result.c_str());
				differing += !as_chosen;
				continue;
			}
			if (glibc_outcome.full == our_outcome.full) {
				printf("%s: agreed: %s\n", name.c_str(), our_outcome.result.c_str());
				continue;
			}
			const auto why = explained.find(name);
			if (why != explained.end() && why->second == our_outcome.result &&
			    glibc_outcome.result != our_outcome.result) {
				printf("%s: differs as explained: ours %s, %s %s\n", name.c_str(),
				       our_outcome.result.c_str(), theirs_called,
				       glibc_outcome.result.c_str());
				continue;
			}
			++differing;
			printf("%s: DIFFERS\n-- %s:\n%s-- ours:\n%s", name.c_str(), theirs_called,
			       glibc_outcome.full.c_str(), our_outcome.full.c_str());
		}
	}
	if (record != nullptr && fclose(record) != 0) {
		perror(record_path);
		return 2;
	}
	printf("%d cases of %zu functions, %d differing\n", cases, functions.size(), differing);
	return differing == 0 ? 0 : 1;
}
