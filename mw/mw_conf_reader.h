// The one reader of the key=value configuration files (config/system.conf, config/msg6.conf,
// config/ddc.conf, app's config/nidd.conf): whole lines, keys found anywhere in a line, values
// taken whole and in range, and every refusal said in one form that names where it is:
//   "config/msg6.conf:31: srb.pollPDU=8: out of range 0..7"
// Start-up reads every file with it before the prompt and ends when something was refused; a
// re-read from the console keeps the value in use instead.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

#include "mw_conf_line.h"

class MwConfReader {
public:
    enum Take {
        kAbsent = 0,  // the line does not hold the key
        kTaken,       // the value is given
        kRefused,     // the key stands in the line with a value it does not take (said)
    };

    // Reads fp (not closed here); name is the file's name in the lines it prints.
    MwConfReader(FILE* fp, const char* name, size_t max_line = MwConfLineReader::kDefaultMaxLine);

    // The next line to use (comment lines skipped), as MwConfLineReader gives it.
    bool Next(std::string* line);
    int LineNo() const { return lines_.LineNo(); }
    const char* Name() const { return name_.c_str(); }

    // The number behind key in line (blanks after the '=' skipped): its word, up to a blank or
    // the line's end, must be one whole number in [lo, hi], with an optional '-' (base 16 takes
    // an optional "0x").
    Take Number(const char* line, const char* key, long long lo, long long hi, long long* v,
                int base = 10);
    // The dotted IPv4 address behind key in line: text (at most 15 characters) and host order.
    Take Ipv4(const char* line, const char* key, std::string* text, uint32_t* host_order);

    // Says the refusal of the value behind key: red "<name>:<line>: <key><value>: <why>".
    void Refuse(const char* key, const char* value, const char* why);
    // Quiet: refusals are counted and the first kept, but not printed (its caller says it).
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // How many settings were refused, and the first one's text (without colour).
    int Refused() const { return refused_; }
    const std::string& FirstRefusal() const { return first_; }

private:
    MwConfLineReader lines_;
    std::string name_;
    bool quiet_ = false;
    int refused_ = 0;
    std::string first_;
};

// The word of a value: the characters up to a blank, the line's end or a NUL.
std::string mw_conf_value_word(const char* value);
