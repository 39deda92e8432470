/*
 * Creates and closes time-stamped output files; a caller writes between the two calls and should
 * treat the file as complete only when the close returns 0.
 */
#include "rrc_conf_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "mw_print.h"

FILE* rrc_create_stamped_file(const char* conf_path, std::string* name) {
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char buf[1024];
    snprintf(buf, sizeof(buf), "%s_%04d%02d%02d_%02d%02d%02d", conf_path, t.tm_year + 1900,
             t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    *name = buf;
    const int fd = open(buf, O_WRONLY | O_CREAT | O_EXCL, 0644);
    FILE* fp = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (fp == nullptr) {
        // fdopen can fail after open succeeded, and the descriptor must then be closed here.
        if (fd >= 0)
            close(fd);
        mw_printf("\033[1;31m%s open err\n\033[0m", buf);
    }
    return fp;
}

int rrc_close_stamped_file(FILE* fp, const std::string& name) {
    // The error flag is read before fclose, because fp is invalid afterwards.
    const int err = ferror(fp);
    if (fclose(fp) != 0 || err != 0) {
        mw_printf("\033[1;31m%s write err\n\033[0m", name.c_str());
        return -1;
    }
    return 0;
}
