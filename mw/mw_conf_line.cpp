/*
 * Opens configuration files and reads them line by line, and keeps a process-wide list of paths
 * recorded as missing. Opening accepts regular files only and yields a stdio stream, which the
 * reader then consumes one character at a time. The reader passes on only whole lines that hold no
 * comment character or NUL byte and are not too long, while counting the skipped ones so that line
 * numbers stay right. The list has its own mutex; the reader has none.
 */
#include "mw_conf_line.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "mw_print.h"

namespace {
struct MissingTold {
    std::mutex mutex;
    std::vector<std::string> paths;
};
MissingTold& missing_told() {
    static MissingTold m;
    return m;
}
}  // namespace

void mw_conf_tell_missing(const char* path) {
    MissingTold& m = missing_told();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.paths.push_back(path != nullptr ? path : "");
}

bool mw_conf_missing_told(const char* path) {
    MissingTold& m = missing_told();
    std::lock_guard<std::mutex> lock(m.mutex);
    for (const std::string& p : m.paths) {
        if (path != nullptr && p == path)
            return true;
    }
    return false;
}

FILE* mw_conf_open(const char* path) {
    // Opened without waiting: a FIFO in the file's place would hold open() until a writer came.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Kept aside because close() may change errno, which tells the caller the reason.
        const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = err;
        return nullptr;
    }
    // Non-blocking mode was only for the open; the stream reads in the normal way.
    const int flags = fcntl(fd, F_GETFL);
    FILE* fp =
        flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "r");
    if (fp == nullptr)
        close(fd);
    return fp;
}

#define RED "\033[1;31m"
#define RESET "\033[0m"

MwConfLineReader::MwConfLineReader(FILE* fp, const char* name, char comment_char, size_t max_line)
    : fp_(fp), name_(name != nullptr ? name : ""), comment_(comment_char), max_line_(max_line) {}

bool MwConfLineReader::Next(std::string* line) {
    if (fp_ == nullptr || line == nullptr)
        return false;
    for (;;) {
        line->clear();
        size_t length = 0;  // characters of the line, kept or not
        bool comment = false;
        bool nul = false;
        int c = EOF;
        // The whole line is read; beyond the longest kept only its kind is noted.
        while ((c = getc(fp_)) != EOF) {
            length++;
            if (c == '\0')
                nul = true;
            else if (comment_ != '\0' && c == comment_)
                comment = true;
            if (length <= max_line_)
                line->push_back(static_cast<char>(c));
            if (c == '\n')
                break;
        }
        // Only the end of the file gives length 0, as an empty line still has its newline. A last
        // line without a newline is therefore delivered.
        if (length == 0)
            return false;
        line_no_++;
        if (nul) {
            mw_printf(RED "%s:%d holds a NUL byte, line skipped\n" RESET, name_, line_no_);
            continue;
        }
        if (comment)
            continue;
        // The newline counts: with a limit of 5, "abcd" plus newline is kept and "abcde" plus
        // newline is skipped.
        if (length > max_line_) {
            mw_printf(RED "%s:%d longer than %u characters, line skipped\n" RESET, name_, line_no_,
                      static_cast<unsigned>(max_line_));
            continue;
        }
        return true;
    }
}
