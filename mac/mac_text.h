// Text a display builds while it holds a lock and prints once the lock is released, so that a
// slow console never holds up the PHY thread.
#pragma once

#include <string>

class MacText {
public:
    // Appends the formatted text.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Prints the text (in pieces the print buffer takes) and empties it.
    void Print();
    const std::string& str() const { return text_; }

private:
    std::string text_;
};
