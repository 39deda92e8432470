// Support of the fuzz targets: the checks that end a run with a finding, quiet middleware
// output, recording stand-ins of neighbouring tasks, the pool counts every input must give back,
// and an in-memory file for the readers of configuration files.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "mw_msg_block.h"
#include "mw_task.h"

// Ends the run with the message on stderr: something that must hold on every input did not.
[[noreturn]] void fuzz_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define FUZZ_CHECK(cond, ...)       \
    do {                            \
        if (!(cond))                \
            fuzz_fail(__VA_ARGS__); \
    } while (0)

// Every target's LLVMFuzzerInitialize (here) sends what the middleware prints (stdout) to
// /dev/null, unless KESA_FUZZ_VERBOSE is set (libFuzzer reports on stderr), then runs the
// target's own set-up, fuzz_target_init, where the target defines one.
void fuzz_target_init() __attribute__((weak));

// A task with a queue and no thread: it keeps every block it is given.
class FuzzRecordingTask : public MwTask {
public:
    FuzzRecordingTask() : MwTask(MW_STYLE_QUEUE) {}
    ~FuzzRecordingTask() override { Drain(); }
    // Takes every kept block, oldest first; the caller releases them.
    std::vector<MwMsgBlock*> TakeAll();
    int Drain();
};

// Free message and heap-buffer blocks of the middleware's pool.
struct FuzzPoolCounts {
    uint32_t msgBlocks;
    uint32_t allocData;
    static FuzzPoolCounts Now();
};
// Fails unless the pool holds as many free blocks as at start: an input leaked (or freed twice)
// a block.
void fuzz_expect_pools(const FuzzPoolCounts& start, const char* target);

// Reads an input front to back, as the seeds are written (FuzzedDataProvider takes its integers
// from the end): missing bytes read as 0, a byte run is cut at the end of the input.
class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t remaining() const { return size_ - pos_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() {  // high byte first
        const uint8_t hi = u8();
        return static_cast<uint16_t>((hi << 8) | u8());
    }
    std::vector<uint8_t> bytes(size_t n) {
        n = n < remaining() ? n : remaining();
        std::vector<uint8_t> v(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A file in memory, reached by a path like any file: the readers open it themselves.
class FuzzMemFile {
public:
    FuzzMemFile();
    ~FuzzMemFile();
    FuzzMemFile(const FuzzMemFile&) = delete;
    FuzzMemFile& operator=(const FuzzMemFile&) = delete;
    // Replaces the contents.
    void Write(const uint8_t* data, size_t size);
    const char* path() const { return path_.c_str(); }

private:
    int fd_;
    std::string path_;
};
