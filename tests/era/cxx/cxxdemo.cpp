// libcxxdemo.so: a small C++ library built as 2006 built its libraries.
#include "cxxdemo.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern "C" void cxxdemo_copies(const char *word, char *out, std::size_t size); // copies.c

namespace cxxdemo {
namespace {

// A static initialiser: runs when the loader brings the library in.
struct Greeting {
	std::string text;
	Greeting() : text("ready") {}
} const greeting_at_load;

} // namespace

std::string greeting()
{
	return greeting_at_load.text;
}

int parse(const std::string &text)
{
	std::size_t used = 0;
	int value = 0;
	try {
		value = std::stoi(text, &used);
	} catch (const std::invalid_argument &) {
		used = 0;
	}
	if (used == 0 || used != text.size())
		throw Failure("not a number: " + text);
	return value;
}

int call_back(int (*callback)(int), int value)
{
	std::vector<int> held(3, value); // unwound when the callback throws
	return callback(held.back()) + 1;
}

int file_round_trip(const std::string &path, int lines)
{
	{
		std::ofstream out(path);
		for (int n = 0; n < lines; ++n)
			out << "line " << n << '\n';
	}
	std::ifstream in(path);
	std::string line;
	int read = 0;
	while (std::getline(in, line))
		if (line == "line " + std::to_string(read))
			++read;
	return read;
}

int threads_caught(int threads)
{
	std::vector<std::exception_ptr> thrown(threads);
	std::vector<std::thread> running;
	for (int n = 0; n < threads; ++n)
		running.emplace_back([&thrown, n] {
			try {
				throw Failure("thread " + std::to_string(n));
			} catch (...) {
				thrown[n] = std::current_exception();
			}
		});
	for (auto &thread : running)
		thread.join();
	int caught = 0;
	for (int n = 0; n < threads; ++n) {
		try {
			std::rethrow_exception(thrown[n]);
		} catch (const Failure &failure) {
			caught += failure.what() == "thread " + std::to_string(n);
		}
	}
	return caught;
}

std::string filesystem_round(const std::string &folder)
{
	namespace fs = std::filesystem;
	fs::path top(folder);
	fs::create_directories(top / "inner");
	for (const char *name : {"a", "b", "inner/c"})
		std::ofstream(top / name) << name;
	int listed = 0;
	for (const auto &entry : fs::recursive_directory_iterator(top))
		listed += entry.is_regular_file();
	fs::permissions(top / "a", fs::perms::owner_read | fs::perms::owner_write);
	auto mode = static_cast<unsigned>(fs::status(top / "a").permissions());
	auto removed = fs::remove_all(top);
	char said[96];
	std::snprintf(said, sizeof said, "listed %d files, permissions %04o, removed %u", listed, mode,
		      static_cast<unsigned>(removed));
	return said;
}

std::string fortified_copies(const char *word)
{
	char formatted[48];
	cxxdemo_copies(word, formatted, sizeof formatted);
	return formatted;
}

} // namespace cxxdemo

#include "exercise.h"

extern "C" int cxxdemo_exercise(const char *scratch)
{
	return exercise(scratch);
}
