/*
 * Runs test programs as child processes and hands back their output and wait status. run_program
 * and run_command both open capture files, start the child through spawn, poll it in wait_for and
 * read the captures once it has ended. A Scratch owns the temporary folder this happens in and
 * removes it when it goes out of scope, so results are returned as strings. Programs run under
 * qemu-i386 when the machine cannot run 32-bit ones or a CPU is named.
 */
#include "harness.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Long enough for the slowest emulated case; only a hang gets near it.
const auto run_limit = std::chrono::seconds(120);
// 314572800 bytes (300 MiB), used both as the native address space limit and as the emulator's -R
// value.
const rlim_t memory_limit = 300ul << 20;

// The parent gets the pid back at once and must pass it to wait_for. The child never returns from
// here: it either becomes the program or exits with 125 to 127.
pid_t spawn(const std::vector<std::string> &argv, const fs::path &dir, int in, int out, int err,
	    mode_t umask_bits, bool limit_memory)
{
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	if (chdir(dir.c_str()) != 0)
		_exit(125);
	umask(umask_bits);
	dup2(in, 0);
	dup2(out, 1);
	dup2(err, 2);
	// Set in the child only, so the harness itself keeps its memory.
	if (limit_memory) {
		const rlimit limit = {memory_limit, memory_limit};
		setrlimit(RLIMIT_AS, &limit);
	}
	std::vector<char *> args;
	for (const std::string &arg : argv)
		args.push_back(const_cast<char *>(arg.c_str()));
	args.push_back(nullptr);
	execvp(args[0], args.data());
	// Unlike exit, _exit neither runs the parent's exit handlers nor flushes its copied buffers a
	// second time.
	_exit(errno == ENOEXEC ? 126 : 127);
}

// Waits for the child, killing it once the limit has passed.
int wait_for(pid_t pid, bool *timed_out)
{
	const auto deadline = std::chrono::steady_clock::now() + run_limit;
	int status = 0;
	// With WNOHANG, 0 means the child is still running; any other answer ends the loop.
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() > deadline) {
			kill(pid, SIGKILL);
			// Collects the killed child, so that no zombie stays and status holds the SIGKILL.
			waitpid(pid, &status, 0);
			*timed_out = true;
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return status;
}

// Finds out by running TRUE32_PROGRAM once and keeping the answer for later calls. If it cannot be
// started, the child exits with 127, which counts as no.
bool machine_runs_32bit()
{
	static const int answer = [] {
		const int null = open("/dev/null", O_RDWR);
		bool ignored = false;
		const int status =
			wait_for(spawn({TRUE32_PROGRAM}, "/", null, null, null, 022, false), &ignored);
		close(null);
		return WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}();
	return answer;
}

// Truncates, so a second run in the same Scratch does not see the first one's output.
int open_capture(const fs::path &path)
{
	const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
	if (fd < 0)
		throw std::runtime_error("cannot create " + path.string());
	return fd;
}

} // namespace

Scratch::Scratch()
{
	// mkdtemp replaces the X's in place, so the pattern must be a writable string.
	std::string pattern = (fs::temp_directory_path() / "vernudge-test-XXXXXX").string();
	if (mkdtemp(&pattern[0]) == nullptr)
		throw std::runtime_error("cannot make a scratch folder");
	root_ = pattern;
	// The program works one level down, which keeps the captures in the root out of its folder.
	work_ = root_ / "work";
	fs::create_directory(work_);
}

Scratch::~Scratch()
{
	// The error code overload reports failure without throwing, which a destructor must not do.
	std::error_code ignored;
	fs::remove_all(root_, ignored);
}

RunResult run_program(const std::string &program, const Scratch &scratch, const RunOptions &options)
{
	std::vector<std::string> argv;
	// Naming a CPU forces emulation even where 32-bit programs run natively.
	const bool emulated = !options.cpu.empty() || !machine_runs_32bit();
	if (emulated) {
		argv.push_back("qemu-i386");
		if (!options.cpu.empty())
			argv.insert(argv.end(), {"-cpu", options.cpu});
		// The emulator needs far more than the guest's memory, so the guest
		// gets the limit as its address space instead.
		if (options.limit_memory)
			argv.insert(argv.end(), {"-R", std::to_string(memory_limit)});
	}
	argv.push_back(program);
	argv.insert(argv.end(), options.args.begin(), options.args.end());

	const fs::path out_path = scratch.work().parent_path() / "stdout";
	const fs::path err_path = scratch.work().parent_path() / "stderr";
	const int out = open_capture(out_path);
	// Sharing one descriptor shares its file offset, so both streams land in the order written.
	const int err = options.merge_streams ? out : open_capture(err_path);
	int pipe_ends[2] = {-1, -1};
	int in;
	if (options.stdin_is_pipe) {
		if (pipe(pipe_ends) != 0)
			throw std::runtime_error("cannot make a pipe");
		in = pipe_ends[0];
	} else {
		in = open("/dev/null", O_RDONLY);
	}

	RunResult result;
	// Under emulation -R already limits the guest.
	const bool limit_here = options.limit_memory && !emulated;
	const pid_t pid = spawn(argv, scratch.work(), in, out, err, options.umask_bits, limit_here);
	// The write end stays open during the run, so that reopening the pipe
	// through /proc finds a writer and does not block.
	result.wait_status = wait_for(pid, &result.timed_out);
	close(in);
	if (pipe_ends[1] >= 0)
		close(pipe_ends[1]);
	close(out);
	// When merged, err is the descriptor just closed.
	if (err != out)
		close(err);
	result.out = read_file(out_path);
	result.err = options.merge_streams ? std::string() : read_file(err_path);
	return result;
}

// Runs in the caller's current folder with stderr passed through. The status is the raw wait
// status, to be read with WIFEXITED and the like; a timeout shows only as SIGKILL.
std::string run_command(const std::vector<std::string> &argv, int *status)
{
	Scratch scratch;
	const fs::path out_path = scratch.work() / "out";
	const int out = open_capture(out_path);
	const int in = open("/dev/null", O_RDONLY);
	bool timed_out = false;
	*status = wait_for(spawn(argv, fs::current_path(), in, out, 2, 022, false), &timed_out);
	close(in);
	close(out);
	return read_file(out_path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

void write_file(const fs::path &path, const std::string &bytes)
{
	// The temporary stream closes at the end of the statement, so the bytes are written out before
	// the return.
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// For example, "bin/big-test" with case "no.args" gives "big_test_no_args".
std::string test_name(const std::string &program, const std::string &case_name)
{
	std::string name = fs::path(program).filename().string();
	if (!case_name.empty())
		name += "_" + case_name;
	// The cast matters because isalnum is undefined for negative char values.
	for (char &c : name)
		if (!isalnum(static_cast<unsigned char>(c)))
			c = '_';
	return name;
}

std::string describe(const RunResult &result)
{
	// Checked first, as a timed-out child also counts as died of a signal.
	if (result.timed_out)
		return "killed after the time limit";
	if (WIFSIGNALED(result.wait_status))
		return std::string("died of signal ") + strsignal(WTERMSIG(result.wait_status));
	return "exit status " + std::to_string(WEXITSTATUS(result.wait_status));
}
