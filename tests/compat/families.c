/* A stand-in for a library built in later years, with the stack protector
 * and _FORTIFY_SOURCE: it binds one function of each family glibc 2.4
 * added, a fortify check (__wmemcpy_chk), an *at call (fdopendir) and one of
 * the rest (ppoll), and families_run says what each did. The check is
 * called by name, so that a build without _FORTIFY_SOURCE binds it too and
 * needs nothing newer than glibc 2.3.2 besides. */
#define _GNU_SOURCE
/* readdir64: under qemu-i386 a 32-bit readdir meets ext4's 64-bit offsets. */
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <wchar.h>

wchar_t *__wmemcpy_chk(wchar_t *to, const wchar_t *from, size_t count, size_t room);

static char said[128];

const char *families_run(const char *folder, size_t count)
{
	wchar_t copy[8];
	__wmemcpy_chk(copy, L"wide", count, sizeof copy / sizeof *copy);
	int entries = 0;
	DIR *stream = fdopendir(open(folder, O_RDONLY | O_DIRECTORY));
	if (stream != NULL) {
		while (readdir(stream) != NULL)
			++entries;
		closedir(stream);
	}
	const struct timespec no_wait = {0, 0};
	const int ready = ppoll(NULL, 0, &no_wait, NULL);
	snprintf(said, sizeof said, "copied %lc%lc%lc%lc, %d entries, ppoll %d", (wint_t)copy[0],
		 (wint_t)copy[1], (wint_t)copy[2], (wint_t)copy[3], entries, ready);
	return said;
}
