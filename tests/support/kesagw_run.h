// A run directory for kesagw: the program linked in, the default configuration files, the
// stand-in board's module files (its /root, as root/ of the run directory), and the program
// started as a child process. The test's process enters a network namespace of its own first.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

class KesagwRun {
public:
    // program: the kesagw build to run (default: the one of this build); the run directory is
    // made in parent. Throws std::runtime_error (failing the test) when it cannot be made:
    // nothing is then written anywhere.
    explicit KesagwRun(const std::string& program = KESAGW_PATH,
                       const std::string& parent = "/tmp");
    ~KesagwRun();

    const std::string& Dir() const { return dir_; }
    // Replaces (or adds) a configuration file under config/.
    void WriteConfig(const std::string& name, const std::string& text);
    // Removes one of the stand-in board's module files ("pinwire.ko_v6", "dev_kesa_int.ko").
    void RemoveModuleFile(const std::string& name);
    // Starts kesagw with the given arguments; env as ChildProcess::Start (TOLMEX_SN defaults
    // to a good Gateway serial unless env names it).
    int Start(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {});
    // The same as an ordinary user (nobody) when the test runs as root: the run directory is
    // opened to that user and holds a copy of the program.
    int StartAsUser(const std::vector<std::string>& args = {},
                    const std::vector<std::string>& env = {});
    ChildProcess& Proc() { return proc_; }

private:
    std::string dir_;
    int uid_ = -1;
    ChildProcess proc_;
};
