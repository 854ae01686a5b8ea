// Usage: rounds RUNS DIR PREPARE COMMAND...
// Times whole commands side by side: in each of RUNS rounds it runs every
// COMMAND once in DIR, in a rotating order and each after PREPARE (a shell
// command, untimed; "" for none), so that drift of the machine hits them
// all alike. Prints each command's median wall time, its ratio to the
// first command's, its peak resident memory and its words without their
// folders. A COMMAND is split at blanks and started directly, without a
// shell.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Timed {
	std::string command;
	std::vector<double> ms;
	long peak_kib = 0;
};

// One run; false if the command did not exit 0.
bool run(const std::string &command, const std::string &dir, double *ms, long *peak_kib)
{
	std::istringstream words(command);
	std::vector<std::string> argv{std::istream_iterator<std::string>(words), {}};
	std::vector<char *> args;
	for (std::string &arg : argv)
		args.push_back(arg.data());
	args.push_back(nullptr);
	const auto start = std::chrono::steady_clock::now();
	const pid_t pid = fork();
	if (pid == 0) {
		if (chdir(dir.c_str()) == 0 && freopen("/dev/null", "w", stdout) != nullptr)
			execvp(args[0], args.data());
		_exit(127);
	}
	int status = 0;
	rusage usage{};
	wait4(pid, &status, 0, &usage);
	*ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	*peak_kib = std::max(*peak_kib, usage.ru_maxrss);
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The command with its words' folders left out, to keep the table narrow.
std::string label(const std::string &command)
{
	std::istringstream words(command);
	std::string out;
	for (std::string word; words >> word;)
		out += (out.empty() ? "" : " ") + word.substr(word.rfind('/') + 1);
	return out;
}

double median(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	const size_t n = values.size();
	return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 5) {
		fprintf(stderr, "usage: rounds RUNS DIR PREPARE COMMAND...\n");
		return 2;
	}
	const int runs = atoi(argv[1]);
	const std::string dir = argv[2];
	const std::string prepare = argv[3];
	std::vector<Timed> timed;
	for (int n = 4; n < argc; ++n)
		timed.push_back({argv[n], {}, 0});
	for (int round = 0; round < runs; ++round) {
		// How far it is, on standard error: all the rounds can take a minute.
		if (round % 10 == 0 || round + 1 == runs)
			fprintf(stderr, "rounds: round %d of %d, %zu commands\n", round + 1, runs, timed.size());
		for (size_t k = 0; k < timed.size(); ++k) {
			Timed &t = timed[(k + round) % timed.size()];
			if (!prepare.empty() && system(("cd '" + dir + "' && " + prepare).c_str()) != 0) {
				fprintf(stderr, "rounds: %s failed\n", prepare.c_str());
				return 1;
			}
			double ms = 0;
			if (!run(t.command, dir, &ms, &t.peak_kib)) {
				fprintf(stderr, "rounds: %s failed\n", t.command.c_str());
				return 1;
			}
			t.ms.push_back(ms);
		}
	}
	const double first = median(timed[0].ms);
	for (const Timed &t : timed)
		printf("%9.1f ms  %5.2f x  %9ld KiB  %s\n", median(t.ms), median(t.ms) / first, t.peak_kib,
		       label(t.command).c_str());
	return 0;
}
