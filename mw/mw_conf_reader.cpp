/*
 * Turns one configuration line into typed values. A caller loops on Next and offers the line to
 * Number or Ipv4 once per key; both find the value through value_of and cut it to a word. A bad
 * word ends in Refuse, which builds the message with the current line number, so a check must run
 * before the next call of Next.
 */
#include "mw_conf_reader.h"

#include <arpa/inet.h>
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "mw_print.h"

std::string mw_conf_value_word(const char* value) {
    return std::string(value, strcspn(value, " \t\r\n"));
}

MwConfReader::MwConfReader(FILE* fp, const char* name, size_t max_line)
    : lines_(fp, name, '#', max_line), name_(name != nullptr ? name : "") {}

bool MwConfReader::Next(std::string* line) {
    return lines_.Next(line);
}

void MwConfReader::Refuse(const char* key, const char* value, const char* why) {
    std::string word = mw_conf_value_word(value != nullptr ? value : "");
    if (word.size() > 32)
        word = word.substr(0, 32) + "...";
    // The key brings its own '=': "srb.pollPDU=" and the word "8" give "srb.pollPDU=8".
    const std::string text =
        name_ + ":" + std::to_string(LineNo()) + ": " + key + word + ": " + why;
    // Quiet refusals count too; only the first finds the counter at 0 and is kept.
    if (refused_++ == 0)
        first_ = text;
    if (!quiet_)
        mw_printf("\033[1;31m%s\n\033[0m", text.c_str());
}

namespace {

// Where the value of key starts in line (blanks between the '=' and the value are no part of it),
// or null when the line does not name key.
const char* value_of(const char* line, const char* key) {
    const char* at = strstr(line, key);
    if (at == nullptr)
        return nullptr;
    const char* value = at + strlen(key);
    return value + strspn(value, " \t");
}

}  // namespace

// *v is written only on kTaken, so the caller's old value survives kAbsent and kRefused.
MwConfReader::Take MwConfReader::Number(const char* line, const char* key, long long lo,
                                        long long hi, long long* v, int base) {
    const char* value = value_of(line, key);
    if (value == nullptr)
        return kAbsent;
    const std::string word = mw_conf_value_word(value);
    // Digits with an optional '-': no blank, '+' or other text before or behind them.
    const size_t digits = word.size() > 0 && word[0] == '-' ? 1 : 0;
    // strtoll alone would accept a '+' here: "-+5" fails on its second character, and an empty
    // word or a lone "-" on the size.
    bool number = word.size() > digits && isalnum(static_cast<unsigned char>(word[digits]));
    long long n = 0;
    if (number) {
        errno = 0;
        char* end = nullptr;
        n = strtoll(word.c_str(), &end, base);
        number = *end == '\0';
        // strtoll clamps an overflowing number to the limit of long long, which could pass the
        // range test below; errno tells it apart.
        if (number && errno != 0) {
            Refuse(key, value,
                   ("out of range " + std::to_string(lo) + ".." + std::to_string(hi)).c_str());
            return kRefused;
        }
    }
    if (!number) {
        Refuse(key, value, base == 16 ? "not a hexadecimal number" : "not a whole number");
        return kRefused;
    }
    if (n < lo || n > hi) {
        Refuse(key, value,
               ("out of range " + std::to_string(lo) + ".." + std::to_string(hi)).c_str());
        return kRefused;
    }
    *v = n;
    return kTaken;
}

MwConfReader::Take MwConfReader::Ipv4(const char* line, const char* key, std::string* text,
                                      uint32_t* host_order) {
    const char* value = value_of(line, key);
    if (value == nullptr)
        return kAbsent;
    const std::string word = mw_conf_value_word(value);
    struct in_addr addr;
    if (word.size() > 15 || inet_pton(AF_INET, word.c_str(), &addr) != 1) {
        Refuse(key, value, "not a dotted IPv4 address");
        return kRefused;
    }
    if (text != nullptr)
        *text = word;
    if (host_order != nullptr)
        *host_order = ntohl(addr.s_addr);
    return kTaken;
}
