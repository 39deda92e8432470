/*
 * Gives the fuzz targets their shared set-up, failure reporting and resource checks. libFuzzer
 * calls LLVMFuzzerInitialize once before the inputs; a target can then take the pool counts, run
 * an input and have fuzz_expect_pools compare them, while FuzzMemFile serves readers that want a
 * path. A broken expectation ends in fuzz_fail, whose abort() stops the process at that input.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "mw_block_pool.h"

void fuzz_fail(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    fputs("FUZZ FINDING: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
    abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (getenv("KESA_FUZZ_VERBOSE") == nullptr) {
        // Flushed first so that text already buffered still reaches the old stdout.
        fflush(stdout);
        const int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
    }
    // The weak symbol has a null address when the target defines no set-up.
    if (fuzz_target_init)
        fuzz_target_init();
    return 0;
}

std::vector<MwMsgBlock*> FuzzRecordingTask::TakeAll() {
    std::vector<MwMsgBlock*> out;
    MwMsgBlock* mblk = nullptr;
    while (Getq(mblk) >= 0 && mblk != nullptr) {
        out.push_back(mblk);
        mblk = nullptr;
    }
    return out;
}

int FuzzRecordingTask::Drain() {
    int n = 0;
    for (MwMsgBlock* m : TakeAll()) {
        m->Release();
        n++;
    }
    return n;
}

FuzzPoolCounts FuzzPoolCounts::Now() {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    return FuzzPoolCounts{pool->FreeMsgBlocks(), pool->FreeDataBlocks(MDB_ALLOC)};
}

void fuzz_expect_pools(const FuzzPoolCounts& start, const char* target) {
    const FuzzPoolCounts end = FuzzPoolCounts::Now();
    FUZZ_CHECK(end.msgBlocks == start.msgBlocks && end.allocData == start.allocData,
               "%s: pool not back to its start: message blocks %u -> %u, data blocks %u -> %u",
               target, start.msgBlocks, end.msgBlocks, start.allocData, end.allocData);
}

FuzzMemFile::FuzzMemFile() : fd_(memfd_create("kesa_fuzz", 0)) {
    FUZZ_CHECK(fd_ >= 0, "memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FuzzMemFile::~FuzzMemFile() {
    close(fd_);
}

void FuzzMemFile::Write(const uint8_t* data, size_t size) {
    // Cut to nothing first, or a shorter input would keep the tail of a longer one.
    FUZZ_CHECK(ftruncate(fd_, 0) == 0, "ftruncate failed");
    size_t done = 0;
    while (done < size) {
        // pwrite may store fewer bytes than asked, so the loop resumes at done.
        const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        FUZZ_CHECK(n > 0, "pwrite failed");
        done += static_cast<size_t>(n);
    }
}
