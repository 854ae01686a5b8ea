// The checked calls that glibc 2.4 added for _FORTIFY_SOURCE and the stack
// protector. Each checks the room the compiler saw, counted as glibc counts
// it (bytes, wide characters or array elements), aborts as glibc does when
// the call would overflow it, and else makes the plain call glibc 2.3 has.
#include "compat.h"

#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>
#include <wchar.h>

namespace compat {

void report(const char *text)
{
	syscall(SYS_write, 2, text, strlen(text));
}

void fatal(const char *message)
{
	report(message);
	abort();
}

void buffer_overflow()
{
	fatal("*** buffer overflow detected ***: terminated\n");
}

} // namespace compat

using namespace compat;

namespace {

// One conversion as glibc's printf reads it (stdio-common/printf-parse.h).
template <typename Char> struct Conversion {
	Char letter;
	// Its length: 'H' for hh, 'h', 'l', 'q' for ll and q, 'L', 'j', 'z' or
	// 't'; 0 for none.
	char length;
	// The positions it names ("%2$d", "%*3$d"): 0 for none; each star's
	// -1 where there is none.
	int position, width_star, precision_star;
	bool has_precision;
};

// Hands each conversion of FORMAT to VISIT, until VISIT says false. A
// letter glibc does not know is handed on too: glibc prints it as it stands.
template <typename Char, typename Visit> void read_conversions(const Char *format, Visit visit)
{
	auto is_digit = [](Char c) { return c >= '0' && c <= '9'; };
	auto read_number = [&](const Char *&p) {
		int n = 0;
		for (; is_digit(*p); ++p)
			n = n < 100000 ? n * 10 + (*p - '0') : n;
		return n;
	};
	// A position "N$", N above 0, at P; 0 (P unmoved) where there is none.
	auto read_position = [&](const Char *&p) {
		const Char *at = p;
		const int n = read_number(at);
		if (n <= 0 || *at != '$')
			return 0;
		p = at + 1;
		return n;
	};
	for (const Char *p = format; *p != 0;) {
		if (*p++ != '%')
			continue;
		if (*p == '%') {
			++p;
			continue;
		}
		Conversion<Char> conversion{0, 0, read_position(p), -1, -1, false};
		while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'' ||
		       *p == 'I')
			++p;
		if (*p == '*') {
			++p;
			conversion.width_star = read_position(p);
		} else {
			read_number(p);
		}
		if (*p == '.') {
			++p;
			conversion.has_precision = true;
			if (*p == '*') {
				++p;
				conversion.precision_star = read_position(p);
			} else {
				read_number(p);
			}
		}
		// One length: hh, h, ll, l, L, q, j, z, Z or t.
		if ((*p == 'h' || *p == 'l') && p[1] == *p) {
			conversion.length = *p == 'h' ? 'H' : 'q';
			p += 2;
		} else if (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' ||
			   *p == 'Z' || *p == 't') {
			conversion.length = *p == 'Z' ? 'z' : static_cast<char>(*p);
			++p;
		}
		conversion.letter = *p;
		if (conversion.letter == 0 || !visit(conversion))
			return;
		++p;
	}
}

// Whether LETTER takes an argument: an unknown letter, and %m, take none.
template <typename Char> bool takes_an_argument(Char letter)
{
	for (const char *known = "diouxXcspneEfFgGaACS"; *known != 0; ++known)
		if (letter == static_cast<Char>(*known))
			return true;
	return false;
}

// What the fortify checks need of a format.
struct FormatFacts {
	// A %n conversion, which writes through its argument.
	bool writes_a_count = false;
	// Some conversion names its argument's position.
	bool positional = false;
	// The arguments the conversions take, from the first, a bit each (the
	// first 64; a position past them counts as taken).
	unsigned long long taken = 0;
	int arguments = 0;
};

template <typename Char> FormatFacts read_format(const Char *format)
{
	FormatFacts facts;
	int next = 0; // the next argument of conversions that name none
	auto take = [&](int position) {
		facts.positional |= position > 0;
		const int n = position > 0 ? position - 1 : next++;
		if (n < 64)
			facts.taken |= 1ULL << n;
		if (n + 1 > facts.arguments)
			facts.arguments = n + 1;
	};
	read_conversions(format, [&](const Conversion<Char> &conversion) {
		if (conversion.width_star >= 0)
			take(conversion.width_star);
		if (conversion.precision_star >= 0)
			take(conversion.precision_star);
		if (takes_an_argument(conversion.letter)) {
			take(conversion.position);
			facts.writes_a_count |= conversion.letter == 'n';
		}
		return true;
	});
	return facts;
}

// Whether a positional format leaves out one of its arguments, whose type
// glibc then cannot know: with the fortify checks on, it aborts there.
bool skips_an_argument(const FormatFacts &facts)
{
	if (!facts.positional)
		return false;
	const int counted = facts.arguments < 64 ? facts.arguments : 64;
	const unsigned long long all = counted == 64 ? ~0ULL : (1ULL << counted) - 1;
	return (facts.taken & all) != all;
}

// Whether glibc's wide printf gets as far as a %n of FORMAT with ARGUMENTS:
// it stops with -1 at a %c or %s whose characters do not convert to wide
// ones, before any %n after it. A positional format is taken to get there.
bool reaches_a_count(const wchar_t *format, const FormatFacts &facts, va_list arguments)
{
	if (!facts.writes_a_count || facts.positional)
		return facts.writes_a_count;
	va_list walk;
	va_copy(walk, arguments);
	bool reached = false;
	read_conversions(format, [&](const Conversion<wchar_t> &conversion) {
		if (conversion.width_star >= 0)
			va_arg(walk, int);
		if (conversion.precision_star >= 0)
			va_arg(walk, int);
		switch (conversion.letter) {
		case 'n': reached = true; return false;
		case 'c':
			if (conversion.length == 'l')
				va_arg(walk, wint_t);
			else if (btowc(static_cast<unsigned char>(va_arg(walk, int))) == WEOF)
				return false;
			return true;
		case 's':
			if (conversion.length == 'l') {
				va_arg(walk, wchar_t *);
			} else if (const char *text = va_arg(walk, const char *);
				   text != nullptr && !conversion.has_precision) {
				mbstate_t state{};
				if (mbsrtowcs(nullptr, &text, 0, &state) == static_cast<size_t>(-1))
					return false;
			}
			return true;
		case 'C': va_arg(walk, wint_t); return true;
		case 'S':
		case 'p': va_arg(walk, void *); return true;
		case 'e':
		case 'E':
		case 'f':
		case 'F':
		case 'g':
		case 'G':
		case 'a':
		case 'A':
			if (conversion.length == 'L')
				va_arg(walk, long double);
			else
				va_arg(walk, double);
			return true;
		case 'd':
		case 'i':
		case 'o':
		case 'u':
		case 'x':
		case 'X':
			switch (conversion.length) {
			case 'l': va_arg(walk, long); break;
			case 'q':
			case 'L': va_arg(walk, long long); break;
			case 'j': va_arg(walk, intmax_t); break;
			case 'z': va_arg(walk, size_t); break;
			case 't': va_arg(walk, ptrdiff_t); break;
			default: va_arg(walk, int); break;
			}
			return true;
		default: return true;
		}
	});
	va_end(walk);
	return reached;
}

// Parses a hexadecimal number at P; false if there is none.
bool hexadecimal(const char *&p, unsigned long &value)
{
	const char *start = p;
	value = 0;
	for (;; ++p) {
		const char c = *p;
		const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
		if (digit < 0)
			return p != start;
		value = value * 16 + digit;
	}
}

// Whether the SIZE bytes at START lie in mappings that are readable and not
// writable, from /proc/self/maps, as glibc judges a format: where /proc is
// absent or closed to the process it takes them to be.
bool read_only_area(const void *start, size_t size)
{
	const long fd = syscall(SYS_open, "/proc/self/maps", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno == ENOENT || errno == EACCES;
	const unsigned long begin = reinterpret_cast<unsigned long>(start);
	const unsigned long end = begin + size;
	char line[256];
	size_t used = 0;
	bool whole_line = true; // the rest of a longer line is skipped
	char chunk[4096];
	bool done = false;
	for (long got; !done && (got = syscall(SYS_read, fd, chunk, sizeof chunk)) > 0;) {
		for (long at = 0; at < got && !done; ++at) {
			if (chunk[at] != '\n') {
				if (whole_line && used < sizeof line - 1)
					line[used++] = chunk[at];
				continue;
			}
			line[used] = '\0';
			used = 0;
			// "FROM-TO PERMISSIONS ..."
			const char *p = line;
			unsigned long from, to;
			if (!hexadecimal(p, from) || *p++ != '-' || !hexadecimal(p, to) || *p++ != ' ') {
				done = true;
				break;
			}
			if (from >= end || to <= begin)
				continue;
			if (p[0] != 'r' || p[1] != '-') {
				done = true;
				break;
			}
			const unsigned long covered_from = from > begin ? from : begin;
			const unsigned long covered_to = to < end ? to : end;
			size -= covered_to - covered_from;
			done = size == 0;
		}
	}
	syscall(SYS_close, fd);
	return size == 0;
}

// glibc's checks of a format when the caller was built to fortify level 2
// or more (FLAG > 0): no argument left out of a positional format, and %n
// only in a format that cannot have been written to. REACHES: whether the
// printing gets as far as a %n.
template <typename Char>
void check_format(int flag, const Char *format, bool (*reaches)(const Char *, const FormatFacts &, va_list),
		  va_list arguments)
{
	if (flag <= 0)
		return;
	const FormatFacts facts = read_format(format);
	if (skips_an_argument(facts))
		fatal("*** invalid %N$ use detected ***\n");
	if (!reaches(format, facts, arguments))
		return;
	size_t length = 0;
	while (format[length] != 0)
		++length;
	// The probe's failures must not reach the caller's %m.
	const int error = errno;
	if (!read_only_area(format, (length + 1) * sizeof(Char)))
		fatal("*** %n in writable segment detected ***\n");
	errno = error;
}

// Narrow output converts nothing: every %n is reached.
bool reaches_a_narrow_count(const char *, const FormatFacts &facts, va_list)
{
	return facts.writes_a_count;
}

// glibc's fgets_chk and fgetws_chk: at most N - 1 characters, and at most ROOM
// of them into BUFFER; a line that fills ROOM leaves no place for the
// terminator and aborts. Only an error new in this call counts.
template <typename Char, typename Int, typename GetChar>
Char *get_line(Char *buffer, size_t room, int n, FILE *stream, Int end_of_file, GetChar get)
{
	if (n <= 0)
		return nullptr;
	const size_t limit = static_cast<size_t>(n) - 1 < room ? static_cast<size_t>(n) - 1 : room;
	const int old_error = stream->_flags & _IO_ERR_SEEN;
	stream->_flags &= ~_IO_ERR_SEEN;
	size_t count = 0;
	while (count < limit) {
		const Int c = get(stream);
		if (c == end_of_file)
			break;
		buffer[count++] = static_cast<Char>(c);
		if (c == '\n')
			break;
	}
	Char *result = buffer;
	if (count == 0 || ((stream->_flags & _IO_ERR_SEEN) != 0 && errno != EAGAIN))
		result = nullptr;
	else if (count >= room)
		buffer_overflow();
	else
		buffer[count] = 0;
	stream->_flags |= old_error;
	return result;
}

int get_byte(FILE *stream)
{
	return getc_unlocked(stream);
}

wint_t get_wide(FILE *stream)
{
	return fgetwc_unlocked(stream);
}

int wide_print(FILE *stream, int flag, const wchar_t *format, va_list arguments)
{
	check_format(flag, format, reaches_a_count, arguments);
	return vfwprintf(stream, format, arguments);
}

int wide_print_into(wchar_t *to, size_t count, int flag, size_t room, const wchar_t *format,
		    va_list arguments)
{
	if (count > room)
		buffer_overflow();
	// No room for even the terminator: glibc fails before it reads the format.
	if (count == 0)
		return -1;
	check_format(flag, format, reaches_a_count, arguments);
	return vswprintf(to, count, format, arguments);
}

// A priority the log mask leaves out is dropped before anything is
// formatted or checked, as glibc does.
void log_message(int priority, int flag, const char *format, va_list arguments)
{
	if ((setlogmask(0) & LOG_MASK(LOG_PRI(priority))) == 0)
		return;
	check_format(flag, format, reaches_a_narrow_count, arguments);
	vsyslog(priority, format, arguments);
}

} // namespace

COMPAT_EXPORT void __stack_chk_fail()
{
	fatal("*** stack smashing detected ***: terminated\n");
}

// Formatted output.

COMPAT_EXPORT int __vfwprintf_chk(FILE *stream, int flag, const wchar_t *format, va_list arguments)
{
	return wide_print(stream, flag, format, arguments);
}

COMPAT_EXPORT int __fwprintf_chk(FILE *stream, int flag, const wchar_t *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	const int written = wide_print(stream, flag, format, arguments);
	va_end(arguments);
	return written;
}

COMPAT_EXPORT int __vwprintf_chk(int flag, const wchar_t *format, va_list arguments)
{
	return wide_print(stdout, flag, format, arguments);
}

COMPAT_EXPORT int __wprintf_chk(int flag, const wchar_t *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	const int written = wide_print(stdout, flag, format, arguments);
	va_end(arguments);
	return written;
}

COMPAT_EXPORT int __vswprintf_chk(wchar_t *to, size_t count, int flag, size_t room, const wchar_t *format,
				  va_list arguments)
{
	return wide_print_into(to, count, flag, room, format, arguments);
}

COMPAT_EXPORT int __swprintf_chk(wchar_t *to, size_t count, int flag, size_t room, const wchar_t *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	const int written = wide_print_into(to, count, flag, room, format, arguments);
	va_end(arguments);
	return written;
}

COMPAT_EXPORT void __vsyslog_chk(int priority, int flag, const char *format, va_list arguments)
{
	log_message(priority, flag, format, arguments);
}

COMPAT_EXPORT void __syslog_chk(int priority, int flag, const char *format, ...)
{
	va_list arguments;
	va_start(arguments, format);
	log_message(priority, flag, format, arguments);
	va_end(arguments);
}

// Lines.

COMPAT_EXPORT char *__fgets_chk(char *buffer, size_t room, int n, FILE *stream)
{
	flockfile(stream);
	char *result = get_line(buffer, room, n, stream, EOF, get_byte);
	funlockfile(stream);
	return result;
}

COMPAT_EXPORT char *__fgets_unlocked_chk(char *buffer, size_t room, int n, FILE *stream)
{
	return get_line(buffer, room, n, stream, EOF, get_byte);
}

COMPAT_EXPORT wchar_t *__fgetws_chk(wchar_t *buffer, size_t room, int n, FILE *stream)
{
	flockfile(stream);
	wchar_t *result = get_line(buffer, room, n, stream, WEOF, get_wide);
	funlockfile(stream);
	return result;
}

COMPAT_EXPORT wchar_t *__fgetws_unlocked_chk(wchar_t *buffer, size_t room, int n, FILE *stream)
{
	return get_line(buffer, room, n, stream, WEOF, get_wide);
}

// Reads and system answers into a buffer of ROOM bytes.

COMPAT_EXPORT ssize_t __read_chk(int fd, void *buffer, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return read(fd, buffer, count);
}

COMPAT_EXPORT ssize_t __pread_chk(int fd, void *buffer, size_t count, off_t offset, size_t room)
{
	if (count > room)
		buffer_overflow();
	return pread(fd, buffer, count, offset);
}

COMPAT_EXPORT ssize_t __pread64_chk(int fd, void *buffer, size_t count, off64_t offset, size_t room)
{
	if (count > room)
		buffer_overflow();
	return pread64(fd, buffer, count, offset);
}

COMPAT_EXPORT ssize_t __recv_chk(int fd, void *buffer, size_t count, size_t room, int flags)
{
	if (count > room)
		buffer_overflow();
	return recv(fd, buffer, count, flags);
}

COMPAT_EXPORT ssize_t __recvfrom_chk(int fd, void *buffer, size_t count, size_t room, int flags,
				     struct sockaddr *from, socklen_t *from_length)
{
	if (count > room)
		buffer_overflow();
	return recvfrom(fd, buffer, count, flags, from, from_length);
}

COMPAT_EXPORT ssize_t __readlink_chk(const char *path, char *buffer, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return readlink(path, buffer, count);
}

COMPAT_EXPORT char *__getcwd_chk(char *buffer, size_t size, size_t room)
{
	if (size > room)
		buffer_overflow();
	return getcwd(buffer, size);
}

// getwd with the room known: a path longer than it aborts.
COMPAT_EXPORT char *__getwd_chk(char *buffer, size_t room)
{
	char *result = getcwd(buffer, room);
	if (result == nullptr && errno == ERANGE)
		buffer_overflow();
	return result;
}

namespace {

// Whether PATH goes on past a file: a part followed by "/" that is no
// folder ("d/f/", "d/f/..", "d/l/" with l a link to a file). glibc 2.4's
// realpath fails there with ENOTDIR (stdlib/canonicalize.c); 2.3's
// resolved "d/f/.." to "d". A part that cannot be looked at is left to
// realpath, which says why.
bool goes_on_past_a_file(const char *path)
{
	char part[PATH_MAX];
	const int error = errno;
	bool past_a_file = false;
	for (size_t at = 1; path[at] != '\0' && at < sizeof part && !past_a_file; ++at) {
		if (path[at] != '/' || path[at - 1] == '/')
			continue;
		memcpy(part, path, at);
		part[at] = '\0';
		struct stat64 status;
		past_a_file = syscall(SYS_stat64, part, &status) == 0 && !S_ISDIR(status.st_mode);
	}
	errno = error;
	return past_a_file;
}

} // namespace

COMPAT_EXPORT char *__realpath_chk(const char *path, char *resolved, size_t room)
{
	if (room < PATH_MAX)
		buffer_overflow();
	if (path != nullptr && goes_on_past_a_file(path)) {
		errno = ENOTDIR;
		return nullptr;
	}
	return realpath(path, resolved);
}

COMPAT_EXPORT size_t __confstr_chk(int name, char *buffer, size_t size, size_t room)
{
	if (size > room)
		buffer_overflow();
	return confstr(name, buffer, size);
}

// The room in bytes, the count in group ids.
COMPAT_EXPORT int __getgroups_chk(int count, gid_t *groups, size_t room)
{
	if (count < 0)
		return failed(EINVAL);
	// Counted in groups: COUNT * sizeof(gid_t) can wrap.
	if (static_cast<size_t>(count) > room / sizeof(gid_t))
		buffer_overflow();
	return getgroups(count, groups);
}

COMPAT_EXPORT int __gethostname_chk(char *buffer, size_t size, size_t room)
{
	if (size > room)
		buffer_overflow();
	return gethostname(buffer, size);
}

COMPAT_EXPORT int __getdomainname_chk(char *buffer, size_t size, size_t room)
{
	if (size > room)
		buffer_overflow();
	return getdomainname(buffer, size);
}

COMPAT_EXPORT int __getlogin_r_chk(char *buffer, size_t size, size_t room)
{
	if (size > room)
		buffer_overflow();
	return getlogin_r(buffer, size);
}

COMPAT_EXPORT int __ttyname_r_chk(int fd, char *buffer, size_t size, size_t room)
{
	if (size > room)
		buffer_overflow();
	return ttyname_r(fd, buffer, size);
}

COMPAT_EXPORT int __ptsname_r_chk(int fd, char *buffer, size_t size, size_t room)
{
	if (size > room)
		buffer_overflow();
	return ptsname_r(fd, buffer, size);
}

// Byte strings.

COMPAT_EXPORT char *__stpncpy_chk(char *to, const char *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return stpncpy(to, from, count);
}

// Wide strings and arrays: counts and rooms in wide characters.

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

COMPAT_EXPORT wchar_t *__wmempcpy_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return static_cast<wchar_t *>(memcpy(to, from, count * sizeof(wchar_t))) + count;
}

COMPAT_EXPORT wchar_t *__wmemset_chk(wchar_t *to, wchar_t c, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return wmemset(to, c, count);
}

namespace {

// Copies FROM and its terminator to TO, which holds ROOM wide characters;
// returns the string's length.
size_t copy_wide_string(wchar_t *to, const wchar_t *from, size_t room)
{
	const size_t length = wcslen(from);
	if (length + 1 > room)
		buffer_overflow();
	memcpy(to, from, (length + 1) * sizeof(wchar_t));
	return length;
}

} // namespace

COMPAT_EXPORT wchar_t *__wcscpy_chk(wchar_t *to, const wchar_t *from, size_t room)
{
	copy_wide_string(to, from, room);
	return to;
}

COMPAT_EXPORT wchar_t *__wcpcpy_chk(wchar_t *to, const wchar_t *from, size_t room)
{
	return to + copy_wide_string(to, from, room);
}

COMPAT_EXPORT wchar_t *__wcsncpy_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	return wcsncpy(to, from, count);
}

COMPAT_EXPORT wchar_t *__wcpncpy_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	// Not glibc's wcpncpy: until 2.3.4 it returned the last character
	// written, not the end, where FROM fills all COUNT.
	const size_t copied = wcsnlen(from, count);
	wmemcpy(to, from, copied);
	wmemset(to + copied, L'\0', count - copied);
	return to + copied;
}

namespace {

// The length of the string at TO, which must end within ROOM.
size_t length_within(const wchar_t *to, size_t room)
{
	size_t length = 0;
	while (length < room && to[length] != L'\0')
		++length;
	if (length == room)
		buffer_overflow();
	return length;
}

} // namespace

COMPAT_EXPORT wchar_t *__wcscat_chk(wchar_t *to, const wchar_t *from, size_t room)
{
	const size_t start = length_within(to, room);
	const size_t count = wcslen(from) + 1;
	if (count > room - start)
		buffer_overflow();
	memcpy(to + start, from, count * sizeof(wchar_t));
	return to;
}

// At most COUNT characters of FROM, and a terminator where any was copied.
COMPAT_EXPORT wchar_t *__wcsncat_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room)
{
	const size_t start = length_within(to, room);
	size_t copied = 0;
	while (copied < count && from[copied] != L'\0')
		++copied;
	const size_t needed = copied + (count > 0 ? 1 : 0);
	if (needed > room - start)
		buffer_overflow();
	memcpy(to + start, from, copied * sizeof(wchar_t));
	if (count > 0)
		to[start + copied] = L'\0';
	return to;
}

// Conversions between multibyte and wide strings: rooms in the units of the
// destination.

COMPAT_EXPORT size_t __mbstowcs_chk(wchar_t *to, const char *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	mbstate_t state;
	memset(&state, 0, sizeof state);
	return mbsrtowcs(to, &from, count, &state);
}

COMPAT_EXPORT size_t __mbsrtowcs_chk(wchar_t *to, const char **from, size_t count, mbstate_t *state,
				     size_t room)
{
	if (count > room)
		buffer_overflow();
	return mbsrtowcs(to, from, count, state);
}

COMPAT_EXPORT size_t __mbsnrtowcs_chk(wchar_t *to, const char **from, size_t from_count, size_t count,
				      mbstate_t *state, size_t room)
{
	if (count > room)
		buffer_overflow();
	return mbsnrtowcs(to, from, from_count, count, state);
}

COMPAT_EXPORT size_t __wcstombs_chk(char *to, const wchar_t *from, size_t count, size_t room)
{
	if (count > room)
		buffer_overflow();
	mbstate_t state;
	memset(&state, 0, sizeof state);
	return wcsrtombs(to, &from, count, &state);
}

COMPAT_EXPORT size_t __wcsrtombs_chk(char *to, const wchar_t **from, size_t count, mbstate_t *state,
				     size_t room)
{
	if (count > room)
		buffer_overflow();
	return wcsrtombs(to, from, count, state);
}

COMPAT_EXPORT size_t __wcsnrtombs_chk(char *to, const wchar_t **from, size_t from_count, size_t count,
				      mbstate_t *state, size_t room)
{
	if (count > room)
		buffer_overflow();
	return wcsnrtombs(to, from, from_count, count, state);
}

// One character: the room must hold the bytes it takes.
COMPAT_EXPORT size_t __wcrtomb_chk(char *to, wchar_t c, mbstate_t *state, size_t room)
{
	char bytes[MB_LEN_MAX];
	const size_t length = wcrtomb(bytes, c, state);
	if (length == static_cast<size_t>(-1))
		return length;
	if (length > room)
		buffer_overflow();
	memcpy(to, bytes, length);
	return length;
}

// The room must hold the longest character the locale can write.
COMPAT_EXPORT int __wctomb_chk(char *to, wchar_t c, size_t room)
{
	if (room < MB_CUR_MAX)
		buffer_overflow();
	return wctomb(to, c);
}
