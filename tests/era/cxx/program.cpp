// Usage: cxx SCRATCH
// A program linked against libcxxdemo.so: exceptions cross between it and
// the library both ways.
#include "exercise.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::cerr << "usage: cxx SCRATCH\n";
		return 2;
	}
	return exercise(argv[1]);
}
