/* Usage: cxx-dlopen LIBRARY SCRATCH
 * A C program that opens the C++ library, and with it the C++ runtime, by
 * dlopen, binding every symbol at once, and runs its exercise: the loader's
 * complaint, or what the exercise prints. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char **argv)
{
	void *library;
	int (*exercise)(const char *);
	if (argc != 3) {
		fputs("usage: cxx-dlopen LIBRARY SCRATCH\n", stderr);
		return 2;
	}
	library = dlopen(argv[1], RTLD_NOW);
	if (library == NULL) {
		printf("%s\n", dlerror());
		return 1;
	}
	*(void **)&exercise = dlsym(library, "cxxdemo_exercise");
	if (exercise == NULL) {
		printf("%s\n", dlerror());
		return 1;
	}
	fflush(stdout);
	return exercise(argv[2]);
}
