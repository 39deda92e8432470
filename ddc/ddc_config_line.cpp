#include "ddc_config_line.h"

#include <string.h>

int ddc_conf_read_line(FILE* fp, char* buf, size_t size) {
    if (fgets(buf, static_cast<int>(size), fp) == nullptr)
        return 0;
    size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') {
        buf[--len] = '\0';
        if (len > 0 && buf[len - 1] == '\r')
            buf[--len] = '\0';
        return 1;
    }
    if (len + 1 < size || feof(fp))
        return 1;  // the last line, without a line end
    // The rest of an over-long line is not a line of its own.
    int c;
    while ((c = fgetc(fp)) != EOF && c != '\n') {
    }
    return -1;
}
