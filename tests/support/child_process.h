// A child process run by a test: its standard input and merged standard output and error on
// pipes, read with a deadline so that a hung program fails the test instead of stalling it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0], a program of this build (in a cross build through the build's emulator;
    // a script, "#!" first, is the host's and runs as it is), with the arguments in directory
    // cwd; env holds "NAME=value" entries set
    // on top of the test's environment and "-NAME" entries removed from it. 0 or -1.
    // With uid >= 0 and a test run by root, the child drops to that user (and group) first.
    int Start(const std::vector<std::string>& argv, const std::string& cwd,
              const std::vector<std::string>& env, int uid = -1);
    // The words that run a program of this build on the host: the emulator's in a cross build,
    // separated by spaces; empty in a native build.
    static std::string EmulatorWords();
    // Writes text to the child's standard input. 0 or -1.
    int Write(const std::string& text);
    void CloseInput();
    // Reads output until it holds text (searched from offset `from` of the output, by default
    // its start); false at the deadline or when the output ends first.
    bool WaitFor(const std::string& text, int timeout_ms, size_t from = 0);
    // As WaitFor for the first of several texts: its index, or -1.
    int WaitForAny(const std::vector<std::string>& texts, int timeout_ms, size_t from = 0);
    // Waits for the child to end; its exit status (0 to 255), or -1 (killed at the deadline
    // or ended by a signal).
    int WaitExit(int timeout_ms);
    // Takes what the child wrote so far without waiting, so that its pipe never fills.
    void ReadAvailable() { ReadSome(0); }
    const std::string& Output() const { return out_; }
    pid_t Pid() const { return pid_; }

private:
    // Reads what is available within timeout_ms; false when the output ended.
    bool ReadSome(int timeout_ms);

    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    bool out_eof_ = false;
    std::string out_;
};
