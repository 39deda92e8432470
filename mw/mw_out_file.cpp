#include "mw_out_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

const char kLink[] = "a symbolic link";
const char kNotRegular[] = "not a regular file";

FILE* refuse(const char** refused, const char* what) {
    if (refused != nullptr)
        *refused = what;
    errno = EINVAL;
    return nullptr;
}

FILE* fail(int fd, const std::string& temp) {
    const int err = errno;
    if (fd >= 0)
        close(fd);
    if (!temp.empty())
        unlink(temp.c_str());
    errno = err;
    return nullptr;
}

}  // namespace

FILE* mw_out_file_open(const char* path, const char** refused) {
    if (refused != nullptr)
        *refused = nullptr;
    if (path == nullptr || *path == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    // What stands at the name is only looked at, never opened: the rename below replaces a
    // regular file (a hard link of a file elsewhere included) without touching its bytes.
    struct stat st = {};
    if (lstat(path, &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return refuse(refused, kLink);
        if (!S_ISREG(st.st_mode))
            return refuse(refused, kNotRegular);
    } else if (errno != ENOENT) {
        return nullptr;
    }
    // A name of its own beside the file (a rename stays in one directory and file system),
    // created exclusively: nothing that stands there can be opened.
    const char* slash = strrchr(path, '/');
    const std::string dir = slash != nullptr ? std::string(path, slash - path + 1) : std::string();
    const std::string base = slash != nullptr ? std::string(slash + 1) : std::string(path);
    std::string temp = dir + "." + base + ".XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // As fopen(path, "w") makes a new file with the usual mask: readable by all, written by its
    // owner only.
    if (fchmod(fd, 0644) != 0)
        return fail(fd, temp);
    if (rename(temp.c_str(), path) != 0) {
        // A directory (or a link to one) put at the name since it was looked at.
        const int err = errno;
        fail(fd, temp);
        if (err == EISDIR || err == ENOTDIR)
            return refuse(refused, kNotRegular);
        errno = err;
        return nullptr;
    }
    FILE* fp = fdopen(fd, "w");
    if (fp == nullptr)
        return fail(fd, std::string());
    return fp;
}
