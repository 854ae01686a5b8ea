/* Usage: failing-calls folders|report PROGRAM [ARG]...
 * Runs PROGRAM with some system calls failing, for the i386 and the x86-64
 * calls alike, so that it holds both for a program the kernel starts and for
 * one qemu-i386 runs for it:
 *   folders  every folder listing (getdents, getdents64) fails with EIO
 *   report   every write of 4096 bytes or more to standard output fails with
 *            EAGAIN, as on a non-blocking pipe whose reader has paused:
 *            stdio's full buffers are lost, its last, shorter one is not */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

#define LOAD(field) BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, field))
#define FAIL_CALL(number, error)                                                                             \
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (number), 0, 1),                                                 \
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error))
#define ALLOW BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)

static struct sock_filter folders[] = {
	LOAD(arch),
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 6),
	LOAD(nr),
	FAIL_CALL(141, EIO), /* i386 getdents */
	FAIL_CALL(220, EIO), /* i386 getdents64 */
	ALLOW,
	LOAD(nr),
	FAIL_CALL(78, EIO),  /* x86-64 getdents */
	FAIL_CALL(217, EIO), /* x86-64 getdents64 */
	ALLOW,
};

/* write(1, buffer, count >= 4096): the arguments' low halves. */
static struct sock_filter report[] = {
	LOAD(arch),
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 2),
	LOAD(nr),
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4 /* i386 write */, 3, 2),
	LOAD(nr),
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1 /* x86-64 write */, 1, 0),
	ALLOW,
	LOAD(args[0]),
	BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 3),
	LOAD(args[2]),
	BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 4096, 0, 1),
	BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
	ALLOW,
};

int main(int argc, char **argv)
{
	struct sock_fprog program;
	if (argc >= 3 && strcmp(argv[1], "folders") == 0)
		program = (struct sock_fprog){sizeof folders / sizeof folders[0], folders};
	else if (argc >= 3 && strcmp(argv[1], "report") == 0)
		program = (struct sock_fprog){sizeof report / sizeof report[0], report};
	else {
		fprintf(stderr, "usage: failing-calls folders|report PROGRAM [ARG]...\n");
		return 2;
	}
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
		perror("failing-calls: seccomp");
		return 2;
	}
	execvp(argv[2], argv + 2);
	perror(argv[2]);
	return 127;
}
