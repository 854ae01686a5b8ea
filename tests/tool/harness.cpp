#include "harness.h"

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Long enough for the slowest emulated case; only a hang gets near it.
const auto run_limit = std::chrono::seconds(120);
const rlim_t memory_limit = 300ul << 20;

// Makes every write(2) of `from` to `upto` bytes fail with `error`, for the
// program itself and for qemu-i386 acting for it: a failing disk, on demand.
bool fail_writes(size_t from, size_t upto, int error)
{
	const uint32_t args_2 = offsetof(seccomp_data, args) + 2 * sizeof(uint64_t);
	sock_filter filter[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 2),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1 /* x86-64 write */, 3, 7),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 6),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4 /* i386 write */, 0, 4),
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, args_2), // the count's low half
		BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, static_cast<uint32_t>(from), 0, 2),
		BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, static_cast<uint32_t>(upto), 1, 0),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	const sock_fprog program = {sizeof filter / sizeof filter[0], filter};
	return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
	       prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Starts argv in dir with the given standard descriptors (out < 0: closed).
pid_t spawn(const std::vector<std::string> &argv, const fs::path &dir, int in, int out, int err,
	    const RunOptions &options, bool limit_memory)
{
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	if (chdir(dir.c_str()) != 0)
		_exit(125);
	umask(options.umask_bits);
	dup2(in, 0);
	if (out >= 0)
		dup2(out, 1);
	else
		close(1);
	dup2(err, 2);
	if (limit_memory) {
		const rlimit limit = {memory_limit, memory_limit};
		setrlimit(RLIMIT_AS, &limit);
	}
	if (options.file_size_limit != 0) {
		const rlimit limit = {options.file_size_limit, options.file_size_limit};
		setrlimit(RLIMIT_FSIZE, &limit);
	}
	if (options.fail_writes_from != 0 &&
	    !fail_writes(options.fail_writes_from, options.fail_writes_upto, options.fail_writes_with))
		_exit(125);
	std::vector<char *> args;
	for (const std::string &arg : argv)
		args.push_back(const_cast<char *>(arg.c_str()));
	args.push_back(nullptr);
	execvp(args[0], args.data());
	_exit(errno == ENOEXEC ? 126 : 127);
}

// Waits for the child, killing it once the limit has passed.
int wait_for(pid_t pid, bool *timed_out)
{
	const auto deadline = std::chrono::steady_clock::now() + run_limit;
	int status = 0;
	while (waitpid(pid, &status, WNOHANG) == 0) {
		if (std::chrono::steady_clock::now() > deadline) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			*timed_out = true;
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return status;
}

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
	std::string pattern = (fs::temp_directory_path() / "vernudge-test-XXXXXX").string();
	if (mkdtemp(&pattern[0]) == nullptr)
		throw std::runtime_error("cannot make a scratch folder");
	root_ = pattern;
	work_ = root_ / "work";
	fs::create_directory(work_);
}

Scratch::~Scratch()
{
	std::error_code ignored;
	fs::remove_all(root_, ignored);
}

RunResult run_program(const std::string &program, const Scratch &scratch, const RunOptions &options)
{
	std::vector<std::string> argv;
	// A processor other than the machine's own needs the emulator anyway.
	const std::string emulator = options.cpu.empty() ? VERNUDGE_EMULATOR : "qemu-i386";
	const bool emulated = !emulator.empty();
	if (emulated) {
		argv.push_back(emulator);
		if (!options.cpu.empty())
			argv.insert(argv.end(), {"-cpu", options.cpu});
		argv.insert(argv.end(), options.emulator_args.begin(), options.emulator_args.end());
		// The emulator needs far more than the guest's memory, so the guest
		// gets the limit as its address space instead.
		if (options.limit_memory)
			argv.insert(argv.end(), {"-R", std::to_string(memory_limit)});
		for (const std::string &variable : options.env)
			argv.insert(argv.end(), {"-E", variable});
	} else if (!options.env.empty()) {
		argv.push_back("env");
		argv.insert(argv.end(), options.env.begin(), options.env.end());
	}
	argv.insert(argv.end(), options.wrappers.begin(), options.wrappers.end());
	argv.push_back(program);
	argv.insert(argv.end(), options.args.begin(), options.args.end());

	const fs::path out_path = scratch.work().parent_path() / "stdout";
	const fs::path err_path = scratch.work().parent_path() / "stderr";
	const int capture = open_capture(out_path);
	int out = capture;
	if (options.stdout_closed)
		out = -1;
	else if (!options.stdout_file.empty())
		out = open(options.stdout_file.c_str(), O_WRONLY);
	int err = options.merge_streams ? capture : open_capture(err_path);
	if (!options.stderr_file.empty()) {
		close(err);
		err = open(options.stderr_file.c_str(), O_WRONLY | (options.stderr_appends ? O_APPEND : 0));
	}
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
	const bool limit_here = options.limit_memory && !emulated;
	const pid_t pid = spawn(argv, scratch.work(), in, out, err, options, limit_here);
	// The write end stays open during the run, so that reopening the pipe
	// through /proc finds a writer and does not block.
	result.wait_status = wait_for(pid, &result.timed_out);
	close(in);
	if (pipe_ends[1] >= 0)
		close(pipe_ends[1]);
	if (out >= 0 && out != capture)
		close(out);
	close(capture);
	if (err != capture)
		close(err);
	result.out = read_file(out_path);
	result.err = options.merge_streams || !options.stderr_file.empty() ? std::string() : read_file(err_path);
	return result;
}

std::string run_command(const std::vector<std::string> &argv, int *status)
{
	Scratch scratch;
	const fs::path out_path = scratch.work() / "out";
	const int out = open_capture(out_path);
	const int in = open("/dev/null", O_RDONLY);
	bool timed_out = false;
	*status = wait_for(spawn(argv, fs::current_path(), in, out, 2, {}, false), &timed_out);
	close(in);
	close(out);
	return read_file(out_path);
}

std::string command_output(const std::vector<std::string> &argv)
{
	int status = 0;
	const std::string out = run_command(argv, &status);
	EXPECT_EQ(status, 0) << argv[0] << " " << argv.back();
	return out;
}

std::string read_file(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

void write_file(const fs::path &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string test_name(const std::string &program, const std::string &case_name)
{
	std::string name = fs::path(program).filename().string();
	if (!case_name.empty())
		name += "_" + case_name;
	for (char &c : name)
		if (!isalnum(static_cast<unsigned char>(c)))
			c = '_';
	return name;
}

std::string describe(const RunResult &result)
{
	if (result.timed_out)
		return "killed after the time limit";
	if (WIFSIGNALED(result.wait_status))
		return std::string("died of signal ") + strsignal(WTERMSIG(result.wait_status));
	return "exit status " + std::to_string(WEXITSTATUS(result.wait_status));
}
