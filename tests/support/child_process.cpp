/*
 * Runs a program with its standard input and merged output on two pipes and keeps what it prints
 * in one growing buffer. Start forks and sets the descriptors the other calls work on; the waits
 * poll in short slices through ReadSome, which is the one place that appends to the buffer and
 * notes its end. WaitExit reaps the child and clears the pid, so that the destructor kills and
 * reaps only a child not yet waited for.
 */
#include "child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The monotonic clock, so that setting the system time does not move a deadline.
long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// The command line that runs argv: in a cross build (KESA_EMULATOR, the emulator's own words)
// the program is the emulator's argument.
std::vector<std::string> emulator() {
#ifdef KESA_EMULATOR
    return {KESA_EMULATOR};
#else
    return {};
#endif
}

// A script ("#!" first) is the host's: it runs as it is, whatever the build's target.
bool is_script(const std::string& path) {
    char head[2] = {0, 0};
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    // A file shorter than two bytes is no script, nor is one that cannot be opened.
    const bool two = fread(head, 1, sizeof(head), f) == sizeof(head);
    fclose(f);
    return two && head[0] == '#' && head[1] == '!';
}

std::vector<std::string> command_line(const std::vector<std::string>& argv) {
    if (argv.empty() || is_script(argv[0]))
        return argv;
    std::vector<std::string> line = emulator();
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_fd_ >= 0)
        close(in_fd_);
    if (out_fd_ >= 0)
        close(out_fd_);
}

std::string ChildProcess::EmulatorWords() {
    std::string words;
    for (const std::string& w : emulator())
        words += (words.empty() ? "" : " ") + w;
    return words;
}

int ChildProcess::Start(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::vector<std::string>& env, int uid) {
    // The command line is made before the fork.
    const std::vector<std::string> line = command_line(argv);
    // The pointers refer into line, which has to outlive the execv below.
    std::vector<char*> args;
    for (const auto& a : line)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0)
        return -1;
    if (pipe(out_pipe) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        // The child must not keep the write end of its own input: it would then never see the end
        // of input after CloseInput.
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        for (const auto& e : env) {
            if (!e.empty() && e[0] == '-') {
                unsetenv(e.c_str() + 1);
            } else {
                // putenv keeps the pointer it is given, hence the copy.
                putenv(strdup(e.c_str()));
            }
        }
        if (uid >= 0 && getuid() == 0) {
            // Groups go before the user: once setuid has given up root, the other two calls would
            // be refused.
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(uid)) != 0 ||
                setuid(static_cast<uid_t>(uid)) != 0) {
                _exit(125);
            }
        }
        // After the change of user, so cwd must be reachable for that user.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        // execv does not search PATH, so the first word has to be a path. Start has returned 0 by
        // then: a failure here shows only as exit status 127 from WaitExit, as 126 does for cwd
        // and 125 for the user.
        execv(args[0], args.data());
        _exit(127);
    }
    close(in_pipe[0]);
    // With the parent's copy of the write end closed, read reports the end once the last process
    // holding it has gone.
    close(out_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    // Writing to a child that has ended then fails with EPIPE, and Write returns -1, instead of a
    // signal ending the test.
    signal(SIGPIPE, SIG_IGN);
    pid_ = pid;
    return 0;
}

int ChildProcess::Write(const std::string& text) {
    if (in_fd_ < 0)
        return -1;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

void ChildProcess::CloseInput() {
    if (in_fd_ >= 0)
        close(in_fd_);
    in_fd_ = -1;
}

bool ChildProcess::ReadSome(int timeout_ms) {
    if (out_eof_)
        return false;
    pollfd p{out_fd_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    // A timeout is not the end of the output, hence true.
    if (r <= 0)
        return true;
    char buf[4096];
    // Reads until the pipe is empty, which needs the O_NONBLOCK set in Start.
    for (;;) {
        ssize_t n = read(out_fd_, buf, sizeof(buf));
        if (n > 0) {
            out_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            out_eof_ = true;
            return false;
        }
        if (errno == EINTR)
            continue;
        return true;  // EAGAIN: nothing more now
    }
}

bool ChildProcess::WaitFor(const std::string& text, int timeout_ms, size_t from) {
    return WaitForAny({text}, timeout_ms, from) == 0;
}

int ChildProcess::WaitForAny(const std::vector<std::string>& texts, int timeout_ms, size_t from) {
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        // The order of texts decides, not their place in the output: for {"b", "a"} and output
        // "ab" the result is 0.
        for (size_t i = 0; i < texts.size(); i++) {
            if (out_.find(texts[i], from) != std::string::npos)
                return static_cast<int>(i);
        }
        long left = deadline - now_ms();
        // Checked after the search, so text that came with the last read is still found.
        if (left <= 0 || out_eof_)
            return -1;
        ReadSome(static_cast<int>(left > 100 ? 100 : left));
    }
}

int ChildProcess::WaitExit(int timeout_ms) {
    if (pid_ <= 0)
        return -1;
    long deadline = now_ms() + timeout_ms;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_)
            break;
        if (now_ms() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        // Reading while waiting keeps a child with much output from blocking on a full pipe and
        // never exiting.
        ReadSome(20);
    }
    pid_ = -1;
    // Whatever the program wrote before it ended.
    while (!out_eof_) {
        pollfd p{out_fd_, POLLIN, 0};
        // A process the child left behind may hold the pipe open, so 50 ms of silence ends the
        // wait too.
        if (poll(&p, 1, 50) <= 0)
            break;
        ReadSome(0);
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return -1;
}
