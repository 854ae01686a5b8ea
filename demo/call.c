/* Usage: demo-call LIBRARY
 * Makes a file "victim" in the current folder and calls LIBRARY's
 * demo_remove on it, as a program that uses the library would: the
 * library's first call into glibc shows whether it works. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: demo-call LIBRARY\n");
		return 2;
	}
	void *library = dlopen(argv[1], RTLD_LAZY);
	if (library == NULL) {
		fprintf(stderr, "demo-call: %s\n", dlerror());
		return 1;
	}
	int (*demo_remove)(int, const char *) = (int (*)(int, const char *))dlsym(library, "demo_remove");
	const int folder = open(".", O_RDONLY | O_DIRECTORY);
	const int victim = open("victim", O_WRONLY | O_CREAT, 0644);
	if (demo_remove == NULL || folder < 0 || victim < 0) {
		perror("demo-call: cannot set up");
		return 1;
	}
	close(victim);
	if (demo_remove(folder, "victim") != 0) {
		perror("demo-call: demo_remove");
		return 1;
	}
	printf("demo-call: demo_remove removed \"victim\": %s\n",
	       access("victim", F_OK) != 0 ? "it is gone" : "it is still there");
	return 0;
}
