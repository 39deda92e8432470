// The line reader of the configuration files: one call gives one whole line of the file,
// whatever its length, so that the tail of a long line never passes for a line of its own.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include <string>

// Opens a configuration file for reading: null (errno set) when it cannot be opened or is no
// regular file. A directory opens for reading and then reads as an empty file, which would
// pass for a file that sets nothing; here it is as missing as a file that is not there.
FILE* mw_conf_open(const char* path);

// Start-up says in one line which configuration files it misses and records each here; a reader
// that then finds one missing leaves out a line of its own for it.
void mw_conf_tell_missing(const char* path);
bool mw_conf_missing_told(const char* path);

class MwConfLineReader {
public:
    // Longest line kept by default (characters, line end included).
    static constexpr size_t kDefaultMaxLine = 4096;

    // Reads fp (not closed here); name is the file's name in the messages. Lines holding
    // comment_char anywhere are comment lines and are skipped ('\0': no comment lines).
    MwConfLineReader(FILE* fp, const char* name, char comment_char = '#',
                     size_t max_line = kDefaultMaxLine);

    // The next line to use, with its line end when it has one: true, or false at the end of
    // the file. Skipped on the way: a line holding a NUL byte, with a red line naming the file
    // and the line's number; comment lines of any length, silently; a longer line than the
    // longest kept, with a red line.
    bool Next(std::string* line);
    // Number of the line Next gave last (1 for the first line of the file).
    int LineNo() const { return line_no_; }

private:
    FILE* fp_;
    const char* name_;
    char comment_;
    size_t max_line_;
    int line_no_ = 0;
};
