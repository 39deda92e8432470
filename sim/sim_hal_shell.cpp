// The shell-command seam on the stand-in board: commands go to the board's interpreter;
// a command's output is read from a pipe of this process.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "hal_shell.h"
#include "sim_shell.h"

namespace {

// Exit statuses of the streams handed out by hal_popen.
class PopenTable {
public:
    static PopenTable& Instance() {
        static PopenTable table;
        return table;
    }
    void Put(FILE* f, int status) {
        std::lock_guard<std::mutex> g(lock_);
        status_[f] = status;
    }
    bool Take(FILE* f, int* status) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = status_.find(f);
        if (it == status_.end()) {
            return false;
        }
        *status = it->second;
        status_.erase(it);
        return true;
    }

private:
    std::mutex lock_;
    std::map<FILE*, int> status_;
};

}  // namespace

int hal_system(const char* command) {
    if (!command) {
        return 0;  // "is a shell available": none on this board
    }
    std::string out;
    int status = sim_shell_run(command, &out);
    if (status < 0) {
        errno = EPERM;
        return -1;
    }
    fputs(out.c_str(), stdout);
    return status << 8;
}

FILE* hal_popen(const char* command, const char* mode) {
    if (!command || !mode || strcmp(mode, "r") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::string out;
    int status = sim_shell_run(command, &out);
    if (status < 0) {
        errno = EPERM;
        return nullptr;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return nullptr;
    }
    // Command outputs are a few lines: far below a pipe's capacity.
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = write(fds[1], out.data() + done, out.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    close(fds[1]);
    FILE* f = fdopen(fds[0], "r");
    if (!f) {
        close(fds[0]);
        return nullptr;
    }
    PopenTable::Instance().Put(f, status << 8);
    return f;
}

int hal_pclose(FILE* stream) {
    int status;
    if (!stream || !PopenTable::Instance().Take(stream, &status)) {
        errno = ECHILD;
        return -1;
    }
    fclose(stream);
    return status;
}
