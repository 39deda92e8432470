// Records every text the middleware writes (through the log-ring hook) for the test's lifetime.
#pragma once

#include <mutex>
#include <string>

class MwOutputCapture {
public:
    MwOutputCapture();
    ~MwOutputCapture();
    std::string Text();
    void Clear();
    bool Contains(const std::string& s) { return Text().find(s) != std::string::npos; }

private:
    static int Record(const char* text, int length);
};
