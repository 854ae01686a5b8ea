/* Usage: launcher [--last-call N] [--fail-closes] PROGRAM [ARG]...
 * Runs PROGRAM with only the system calls that i386 Linux 2.6.0 had
 * (numbers 0 to 273), or those up to N (310 for Linux 2.6.16): every later
 * one fails with ENOSYS, as it would there.
 * With --fail-closes, closing any descriptor above 2 fails with EIO too, and
 * leaves it open, as a file system that reports a failed write only at
 * close would (NFS, a quota). The filter stays on across exec, for PROGRAM
 * and all it starts. */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

/* The last system call of Linux 2.6.0 on i386: vserver. */
#define LAST_CALL_OF_2_6_0 273

int main(int argc, char **argv)
{
	unsigned last_call = LAST_CALL_OF_2_6_0;
	(void)argc;
	++argv;
	if (argv[0] != NULL && strcmp(argv[0], "--last-call") == 0 && argv[1] != NULL) {
		last_call = strtoul(argv[1], NULL, 10);
		argv += 2;
	}
	const int fail_closes = argv[0] != NULL && strcmp(argv[0], "--fail-closes") == 0;
	argv += fail_closes;
	struct sock_filter filter[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 1, 0),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, last_call, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
		/* Only with --fail-closes: a close of descriptor 3 or above. */
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, fail_closes ? SYS_close : 0xffffffff, 0, 3),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args)),
		BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};

	if (argv[0] == NULL) {
		fprintf(stderr, "usage: launcher [--last-call N] [--fail-closes] PROGRAM [ARG]...\n");
		return 2;
	}
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
		perror("launcher: cannot install the system call filter");
		return 2;
	}
	execv(argv[0], argv);
	perror("launcher: cannot start the program");
	return 2;
}
