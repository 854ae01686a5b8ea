// vernudge: makes eight prebuilt libraries ask glibc for version GLIBC_2.3
// where they asked for GLIBC_2.4, by rewriting the version name and its ELF
// hash word in a copy of each file.
#include "scan.h"
#include "version_names.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The libraries one run rewrites, in the order the report follows, and
// their outputs' names: readfile1, writefile1, ... and library_table, made
// by the build from its list of libraries (the eight by default).
#include "library_table.h"

// Large-file offsets stay off, so that sizes are the signed 32-bit counts
// the report prints and inputs of 2 GiB or more are refused.
static_assert(sizeof(off_t) == sizeof(long), "build without _FILE_OFFSET_BITS=64");

// The passes run as one sweep, which holds only while replacing a word can
// neither make nor break a name.
constexpr bool name_holds_no_byte_of(uint32_t word)
{
	for (const char c : glibc2_4)
		for (int shift = 0; shift < 32; shift += 8)
			if (static_cast<unsigned char>(c) == (word >> shift & 0xff))
				return false;
	return true;
}
static_assert(name_holds_no_byte_of(magic2_4) && name_holds_no_byte_of(magic2_3), "independent passes");

// New pages are dear on some virtual machines (about 11 us each for 4 KiB on
// the one the benchmark ran on), so the image asks for huge pages, and for
// all its pages in one call. Whole runs over the benchmark's 218 MB set,
// side by side there: 127 ms with both, 878 ms with neither; huge pages
// alone 101 ms where both took 93.
const uintptr_t huge_page = 2u << 20;
const uintptr_t small_page = 4096;

// glibc's open and fstat64 ask the kernel for openat (Linux 2.6.16) and
// statx (4.11) or fstatat64 (2.6.16); the old i386 kernels this tool is for
// have only the original calls, which every later kernel keeps.
int open_file(const char *path, int flags, mode_t mode = 0)
{
	return static_cast<int>(syscall(SYS_open, path, flags, mode));
}

#ifdef SYS_fstat64
// The calls fill the kernel's struct stat64, which glibc's matches on i386.
static_assert(sizeof(struct stat64) == 96 && offsetof(struct stat64, st_size) == 44, "i386 stat64 layout");
int file_status(int fd, struct stat64 *status)
{
	return static_cast<int>(syscall(SYS_fstat64, fd, status));
}
int path_status(const char *path, struct stat64 *status)
{
	return static_cast<int>(syscall(SYS_stat64, path, status));
}
#else
int file_status(int fd, struct stat64 *status)
{
	return fstat64(fd, status);
}
int path_status(const char *path, struct stat64 *status)
{
	return stat64(path, status);
}
#endif

// The files the run's inputs are, found before any output is written: an
// output that is one of them, through a symbolic or hard link, would
// change an input in place.
constexpr size_t library_count = sizeof library_table / sizeof library_table[0];
struct FileIdentity {
	bool known;
	dev_t device;
	ino64_t inode;
};
FileIdentity inputs[library_count];

void note_inputs()
{
	for (size_t n = 0; n < library_count; ++n) {
		struct stat64 status = {};
		inputs[n].known = path_status(library_table[n].readfile, &status) == 0;
		inputs[n].device = status.st_dev;
		inputs[n].inode = status.st_ino;
	}
}

bool is_an_input(const struct stat64 &status)
{
	for (const FileIdentity &input : inputs)
		if (input.known && input.device == status.st_dev && input.inode == status.st_ino)
			return true;
	return false;
}

void print_replacement(uint32_t offset, void *)
{
	printf("replaced at 0x%08x\n", offset);
}

[[noreturn]] void fail(const char *message)
{
	perror(message);
	exit(1);
}

uintptr_t round_down(uintptr_t address, uintptr_t page)
{
	return address & ~(page - 1);
}

// Advice only: where the kernel declines, the pages fault in as usual.
void prepare_pages(unsigned char *image, int32_t size)
{
	const auto start = reinterpret_cast<uintptr_t>(image);
	const uintptr_t huge_start = round_down(start + huge_page - 1, huge_page);
	const uintptr_t huge_end = round_down(start + size, huge_page);
	if (huge_end > huge_start)
		madvise(reinterpret_cast<void *>(huge_start), huge_end - huge_start, MADV_HUGEPAGE);
	const uintptr_t first_page = round_down(start, small_page);
	if (size > 0)
		madvise(reinterpret_cast<void *>(first_page), start + size - first_page, MADV_POPULATE_WRITE);
}

int sub(char const *readfile, char const *writefile)
{
	const uint32_t id_length = strlen(glibc2_4) + 1;

	printf("vernudge " VERNUDGE_VERSION "\nreading %s\n", readfile);
	// Not blocking: a FIFO opens at once, to be turned down below.
	int fd = open_file(readfile, O_RDONLY | O_NONBLOCK | O_NOCTTY);
	if (fd < 0)
		fail("error opening file for reading");
	// A 32-bit caller meets a file of 2 GiB or more at open on some file
	// systems (ext4) and only at lseek on others (tmpfs), and not at all
	// under an emulator on a 64-bit kernel: the size is checked here, so
	// that the run says the same everywhere. A directory would measure as
	// anything up to 2 GiB on ext4 and fail only at the read.
	struct stat64 status;
	const bool input_known = file_status(fd, &status) == 0;
	if (input_known && (S_ISDIR(status.st_mode) || status.st_size > INT32_MAX)) {
		errno = S_ISDIR(status.st_mode) ? EISDIR : EOVERFLOW;
		fail("error opening file for reading");
	}
	// A FIFO, socket or device has no size of a library's to measure.
	if (input_known && !S_ISREG(status.st_mode)) {
		errno = ESPIPE;
		fail("error seeking end of file");
	}
	const off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0 || lseek(fd, 0, SEEK_SET) < 0)
		fail("error seeking end of file");
	printf("%s size: %d\n", readfile, static_cast<int>(size));

	// On a huge page's boundary, so that all of the image but its tail can
	// have huge pages, not only its aligned middle: 6 % off a whole run over
	// the benchmark's set, side by side. Still exactly `size` bytes.
	void *start = nullptr;
	const int error = posix_memalign(&start, huge_page, size);
	if (error != 0) {
		errno = error;
		fail("error allocating memory");
	}
	auto *image = static_cast<unsigned char *>(start);
	prepare_pages(image, size);
	for (off_t done = 0; done < size;) {
		const ssize_t got = read(fd, image + done, size - done);
		if (got < 0)
			fail("error reading chunk");
		if (got == 0) {
			fprintf(stderr, "error reading chunk: unexpected end of file\n");
			exit(1);
		}
		done += got;
	}
	close(fd);

	const uint32_t length = size;
	NameBlocks names;
	printf("replacing magic code 0x%08x with 0x%08x\n", magic2_4, magic2_3);
	rewrite_words(image, length, magic2_4, magic2_3, glibc2_4, id_length, &names, print_replacement,
		      nullptr);
	printf("replacing id string \"%s\" with \"%s\"\n", glibc2_4, glibc2_3);
	rewrite_names(image, length, glibc2_4, glibc2_3, id_length, &names, print_replacement, nullptr);

	printf("writing %s\n", writefile);
	// An output is written only where it is a file of its own. A symbolic
	// link is not followed (ELOOP), so no link planted in the folder can
	// choose what a run overwrites; a FIFO without a reader fails at once.
	fd = open_file(writefile, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
	if (fd < 0)
		fail("error opening file for writing");
	struct stat64 old_output;
	if (file_status(fd, &old_output) < 0)
		fail("error opening file for writing");
	// A hard link would carry the image to its other names, an input's (the
	// inputs must never change) or another output's; a FIFO or device is
	// no library's file.
	if ((input_known && old_output.st_dev == status.st_dev && old_output.st_ino == status.st_ino) ||
	    is_an_input(old_output) || !S_ISREG(old_output.st_mode) || old_output.st_nlink != 1) {
		errno = EINVAL;
		fail("error opening file for writing");
	}
	// An old output loses only what lies past the new image. Emptying it
	// would make the file system free and reallocate every block of a
	// rerun's output, and on ext4 flush it all at close.
	if (S_ISREG(old_output.st_mode) && old_output.st_size > size && ftruncate64(fd, size) < 0)
		fail("error opening file for writing");
	for (off_t done = 0; done < size;) {
		const ssize_t put = write(fd, image + done, size - done);
		if (put < 0)
			fail("error writing chunk");
		if (put == 0) {
			fprintf(stderr, "error writing chunk: no bytes written\n");
			exit(1);
		}
		done += put;
	}
	// Some file systems (NFS, a quota) report a failed write only here.
	if (close(fd) < 0)
		fail("error writing chunk");
	free(image);
	return 0;
}

// A closed standard descriptor would go to the first file the run opens, and
// a report flushed at a failing exit could then land inside an output.
void open_standard_descriptors()
{
	for (int fd = 0; fd <= 2; ++fd)
		if (fcntl(fd, F_GETFD) < 0 && open_file("/dev/null", O_RDWR) != fd)
			fail("error opening /dev/null");
}

// Whether the file open on FD is one of the run's inputs or outputs.
bool is_a_library(int fd)
{
	struct stat64 stream;
	if (file_status(fd, &stream) != 0 || !S_ISREG(stream.st_mode))
		return false;
	if (is_an_input(stream))
		return true;
	for (const LibraryFiles &files : library_table) {
		struct stat64 output;
		if (path_status(files.writefile, &output) == 0 && output.st_dev == stream.st_dev &&
		    output.st_ino == stream.st_ino)
			return true;
	}
	return false;
}

// A report or an error line sent into a library or an output (vernudge >
// patched.libnss3.so, 2>> libnssutil3.so) would be overwritten by the image,
// write over it, or change an input: refused before anything is written.
// Standard error that is such a file is said on standard output instead,
// unless that is one too.
void refuse_streams_into_a_library()
{
	const bool report_clashes = is_a_library(1);
	if (is_a_library(2)) {
		if (!report_clashes)
			printf("error writing errors: %s\n", strerror(EINVAL));
		exit(1);
	}
	if (report_clashes) {
		errno = EINVAL;
		fail("error writing report");
	}
}

} // namespace

int main()
{
	// Past a file-size limit a write fails with EFBIG and its message, as
	// every other failure does, where SIGXFSZ would kill the run unsaid.
	signal(SIGXFSZ, SIG_IGN);
	open_standard_descriptors();
	note_inputs();
	refuse_streams_into_a_library();
	for (const LibraryFiles &files : library_table)
		sub(files.readfile, files.writefile);
	// The report is the only record of what the run changed: a run whose
	// report was lost must not look like a success.
	errno = 0;
	if (fflush(stdout) != 0 || ferror(stdout)) {
		if (errno == 0)
			errno = EIO;
		fail("error writing report");
	}
	return 0;
}
