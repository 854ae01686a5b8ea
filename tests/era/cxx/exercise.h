// The exercise, compiled into the program (calls that cross into the
// library) and into the library (for a program that opens it with dlopen).
#include "cxxdemo.h"

#include <iostream>
#include <string>

namespace {

int throw_from_callback(int value)
{
	throw std::out_of_range("from the caller, value " + std::to_string(value));
}

int exercise(const std::string &scratch)
{
	using namespace cxxdemo;
	// Each line out as it is made: a loader that stops the program at an
	// unbound call leaves what came before.
	std::cout << std::unitbuf;
	std::cout << "static initialiser: " << greeting() << '\n';
	std::cout << "parse 42: " << parse("42") << '\n';
	try {
		parse("4x2");
		std::cout << "parse 4x2: returned\n";
	} catch (const Failure &failure) {
		std::cout << "parse 4x2: threw " << failure.what() << '\n';
	}
	try {
		call_back(throw_from_callback, 7);
		std::cout << "callback: returned\n";
	} catch (const std::out_of_range &thrown) {
		std::cout << "callback: threw through the library " << thrown.what() << '\n';
	}
	std::cout << "file: " << file_round_trip(scratch + "/lines", 3) << " of 3 lines read back\n";
	std::cout << "threads: " << threads_caught(4) << " of 4 caught through exception_ptr\n";
	std::cout << "filesystem: " << filesystem_round(scratch + "/folder") << '\n';
	std::cout << "fortified: " << fortified_copies("vernudge") << '\n';
	return std::cout.good() ? 0 : 1;
}

} // namespace
