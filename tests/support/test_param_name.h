// Readable, stable names for parameterized test cases: the case's text with everything but
// letters and digits turned into '_', behind its index (which keeps names unique).
#pragma once

#include <ctype.h>
#include <stddef.h>

#include <string>

inline std::string test_param_name(size_t index, const std::string& text) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (unsigned char c : text) {
        if (isalnum(c)) {
            if (gap)
                name += '_';
            name += static_cast<char>(c);
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}
