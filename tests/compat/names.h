// Names of errors and signals, as strerrorname_np and sigabbrev_np give
// them: glibc 2.3, which the harnesses are built against too, has neither.
#pragma once
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string>

struct Name {
	int number;
	const char *name;
};
// clang-format off
#define NAMED(constant) {constant, #constant}
// clang-format on
// The errors the cases can meet, named as strerrorname_np does.
const Name error_names[] = {
	NAMED(EPERM),  NAMED(ENOENT),   NAMED(ESRCH),      NAMED(EINTR),     NAMED(EIO),
	NAMED(ENXIO),  NAMED(E2BIG),    NAMED(ENOEXEC),    NAMED(EBADF),     NAMED(ECHILD),
	NAMED(EAGAIN), NAMED(ENOMEM),   NAMED(EACCES),     NAMED(EFAULT),    NAMED(EBUSY),
	NAMED(EEXIST), NAMED(EXDEV),    NAMED(ENODEV),     NAMED(ENOTDIR),   NAMED(EISDIR),
	NAMED(EINVAL), NAMED(ENFILE),   NAMED(EMFILE),     NAMED(ENOTTY),    NAMED(ETXTBSY),
	NAMED(EFBIG),  NAMED(ENOSPC),   NAMED(ESPIPE),     NAMED(EROFS),     NAMED(EMLINK),
	NAMED(EPIPE),  NAMED(EDOM),     NAMED(ERANGE),     NAMED(EDEADLK),   NAMED(ENAMETOOLONG),
	NAMED(ENOLCK), NAMED(ENOSYS),   NAMED(ENOTEMPTY),  NAMED(ELOOP),     NAMED(EOVERFLOW),
	NAMED(EILSEQ), NAMED(ENOTSOCK), NAMED(EOPNOTSUPP), NAMED(ETIMEDOUT), NAMED(ECANCELED),
};
// The signals a case can die of, named as sigabbrev_np does.
const Name signal_names[] = {
	{SIGABRT, "ABRT"}, {SIGSEGV, "SEGV"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},   {SIGILL, "ILL"},
	{SIGKILL, "KILL"}, {SIGTERM, "TERM"}, {SIGTRAP, "TRAP"}, {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},
	{SIGSYS, "SYS"},   {SIGUSR1, "USR1"}, {SIGUSR2, "USR2"}, {SIGXFSZ, "XFSZ"}, {SIGCHLD, "CHLD"},
};

template <size_t N> std::string name_of(const Name (&names)[N], int number)
{
	for (const Name &known : names)
		if (known.number == number)
			return known.name;
	return std::to_string(number);
}
