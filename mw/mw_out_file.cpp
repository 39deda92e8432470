#include "mw_out_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kLink[] = "a symbolic link";
const char kNotRegular[] = "not a regular file";

FILE* refuse(const char** refused, const char* what, int fd) {
    if (fd >= 0)
        close(fd);
    if (refused != nullptr)
        *refused = what;
    errno = EINVAL;
    return nullptr;
}

}  // namespace

FILE* mw_out_file_open(const char* path, const char** refused) {
    if (refused != nullptr)
        *refused = nullptr;
    if (path == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    // Not emptied by the open: what stands at the name is looked at first. Opened without
    // waiting: a FIFO in the file's place would hold open() until a reader came.
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        struct stat st = {};
        if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
            return refuse(refused, kLink, -1);
        // A directory, or a FIFO that no one reads.
        if (err == EISDIR || err == ENXIO)
            return refuse(refused, kNotRegular, -1);
        errno = err;
        return nullptr;
    }
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(refused, kNotRegular, fd);
    const int flags = fcntl(fd, F_GETFL);
    FILE* fp = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0
                   ? nullptr
                   : fdopen(fd, "w");
    if (fp == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return fp;
}
