#include "vorel_flash_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device_param_text.h"
#include "mw_conf_line.h"
#include "mw_hooks.h"
#include "mw_print.h"

#define RED "\033[1;31m"
#define RESET "\033[0m"

namespace {

// A line of at most 255 characters and its line end; a longer one is skipped whole.
constexpr size_t kMaxLine = 257;

// Says that the file was not replaced and why; the errno of the failed step is given.
int write_failed(const std::string& path, const char* step, int err) {
    mw_printf(RED "%s not written: %s failed (%s), the file is kept as it was\n" RESET,
              path.c_str(), step, strerror(err));
    return -1;
}

// Writes text whole into fd's file and syncs it to the disk; the step that failed, or null.
const char* write_synced(int fd, const std::string& text, int* err) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *err = n < 0 ? errno : EIO;
            return "write";
        }
        done += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0) {
        *err = errno;
        return "fsync";
    }
    return nullptr;
}

// The directory entry of a rename reaches the disk too; nothing is lost when it cannot.
void sync_dir(const std::string& dir) {
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

}  // namespace

VorelFlash_Linux::VorelFlash_Linux() : VorelFlash() {
    g_device_param.size_pre = 10;
}

std::string VorelFlash_Linux::Path() {
    return std::string(gExecPath) + "config/device.conf";
}

int VorelFlash_Linux::Read() {
    std::string path = Path();
    FILE* fp = mw_conf_open(path.c_str());
    if (fp == nullptr) {
        mw_printf(RED "%s FILE Open Error! \n" RESET, path.c_str());
        return -1;
    }
    // Taken into a copy: a read that fails half way leaves the record as it was.
    Kesa_device_param_t record = g_device_param;
    MwConfLineReader reader(fp, path.c_str(), '#', kMaxLine);
    std::string line;
    while (reader.Next(&line)) {
        std::string why;
        if (device_param_read_line(&record, line.c_str(), &why) == DEVICE_PARAM_LINE_BAD) {
            mw_printf(RED "%s:%d %s, line skipped\n" RESET, path.c_str(), reader.LineNo(),
                      why.c_str());
        }
    }
    bool failed = ferror(fp) != 0;
    int err = errno;
    fclose(fp);
    if (failed) {
        mw_printf(RED "%s read error (%s), record kept\n" RESET, path.c_str(), strerror(err));
        return -1;
    }
    g_device_param = record;
    return 0;
}

int VorelFlash_Linux::Write() {
    const std::string shown = Path();
    // Through a symbolic link the file replaced is its target (the board's persistent copy, say),
    // and the link stays: renaming over the link itself would leave the target unchanged.
    std::string path = shown;
    struct stat lst;
    if (lstat(shown.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* target = realpath(shown.c_str(), nullptr);
        if (target == nullptr)
            return write_failed(shown, "finding the file its link names", errno);
        path = target;
        free(target);
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string text = device_param_file_text(g_device_param);

    // The new file lies beside the old one, so that the rename replaces it in one step.
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(&tmp[0]);
    if (fd < 0)
        return write_failed(path, "creating its new file", errno);
    // Readable as the file it replaces (a new file as any configuration file).
    struct stat st;
    mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    fchmod(fd, mode);

    int err = 0;
    const char* step = write_synced(fd, text, &err);
    if (close(fd) != 0 && step == nullptr) {
        err = errno;
        step = "close";
    }
    if (step == nullptr && rename(tmp.c_str(), path.c_str()) != 0) {
        err = errno;
        step = "rename";
    }
    if (step != nullptr) {
        unlink(tmp.c_str());
        return write_failed(path, step, err);
    }
    sync_dir(dir);
    return 0;
}
