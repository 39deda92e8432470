// The gateway's daily log file followed as it grows, for the roads and the soak that read what
// the stack logged: each read gives what was written since the last. At the first line of a new
// day the stack closes the day's file and opens one of a new name; the follower then reads what
// is left of the old file before the new one from its start, so no line is missed at midnight.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

class GatewayLogFollow {
public:
    GatewayLogFollow() = default;
    ~GatewayLogFollow();
    GatewayLogFollow(const GatewayLogFollow&) = delete;
    GatewayLogFollow& operator=(const GatewayLogFollow&) = delete;

    // Appends to out what the log got since the last read.
    void Read(std::string* out);
    // The files followed, oldest first.
    const std::vector<std::string>& Files() const { return files_; }

private:
    void ReadRest(std::string* out);

    FILE* file_ = nullptr;
    std::vector<std::string> files_;
};
