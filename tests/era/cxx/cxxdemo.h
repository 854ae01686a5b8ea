// The era's C++ library as its users call it: each function leans on a part
// of the C++ runtime that a library built on glibc 2.4 brings along.
#ifndef CXXDEMO_H
#define CXXDEMO_H

#include <stdexcept>
#include <string>

namespace cxxdemo {

// Thrown by the library, caught by its caller.
struct Failure : std::runtime_error {
	using std::runtime_error::runtime_error;
};

// Set by a static initialiser when the library loads.
std::string greeting();
// The number in text, or Failure.
int parse(const std::string &text);
// Calls back, letting what the callback throws pass through the library.
int call_back(int (*callback)(int), int value);
// Writes lines with an ofstream, reads them back with an ifstream.
int file_round_trip(const std::string &path, int lines);
// Threads that each throw; what they threw, carried back by exception_ptr.
int threads_caught(int threads);
// Files made in a new folder, listed, their permissions set, all removed.
std::string filesystem_round(const std::string &folder);
// Copies and formats into fixed buffers, in C, which 2.4's defaults fortify.
std::string fortified_copies(const char *word);

} // namespace cxxdemo

// The same exercise run through the library from outside; returns the exit status.
extern "C" int cxxdemo_exercise(const char *scratch);

#endif
