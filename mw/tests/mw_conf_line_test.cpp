#include "mw_conf_line.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct Read {
    std::vector<std::string> lines;
    std::vector<int> numbers;
    std::string out;  // what the reader printed
};

Read read_all(const std::string& text, char comment = '#', size_t max_line = 64) {
    Read r;
    FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(fp, nullptr);
    if (fp == nullptr)
        return r;
    testing::internal::CaptureStdout();
    MwConfLineReader reader(fp, "config/x.conf", comment, max_line);
    std::string line;
    while (reader.Next(&line)) {
        r.lines.push_back(line);
        r.numbers.push_back(reader.LineNo());
    }
    r.out = testing::internal::GetCapturedStdout();
    fclose(fp);
    return r;
}

using Lines = std::vector<std::string>;

TEST(MwConfLineReader, GivesWholeLinesWithTheirEnds) {
    Read r = read_all("a=1\n\nb=2 c=3\nlast");
    EXPECT_EQ(r.lines, (Lines{"a=1\n", "\n", "b=2 c=3\n", "last"}));
    EXPECT_EQ(r.numbers, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(read_all("").lines.empty());
}

TEST(MwConfLineReader, LongLinesAreOneLine) {
    // Within the longest kept, a long line comes whole; a comment line of any length is
    // skipped whole, its tail included.
    std::string kept(63, 'x');
    std::string long_comment = "#" + std::string(300, 'y') + " num_fr=1000\n";
    Read r = read_all(kept + "\n" + long_comment + "a=1\n");
    EXPECT_EQ(r.lines, (Lines{kept + "\n", "a=1\n"}));
    EXPECT_EQ(r.numbers, (std::vector<int>{1, 3}));
    EXPECT_EQ(r.out, "");
    // The comment sign far past the longest kept still makes a comment line.
    r = read_all(std::string(200, 'z') + " # quit\nb=2\n");
    EXPECT_EQ(r.lines, (Lines{"b=2\n"}));
    EXPECT_EQ(r.out, "");
    // A longer line that is no comment is refused whole, with its number.
    r = read_all("a=1\n" + std::string(100, 'w') + "quit\nb=2\n");
    EXPECT_EQ(r.lines, (Lines{"a=1\n", "b=2\n"}));
    EXPECT_NE(r.out.find("config/x.conf:2 longer than 64 characters, line skipped"),
              std::string::npos)
        << r.out;
}

TEST(MwConfLineReader, LineHoldingANulIsRefused) {
    const char raw[] = "a=1\nnum_ch=2\0quit\n# c\0\nb=2\n";
    std::string text(raw, sizeof(raw) - 1);
    Read r = read_all(text);
    EXPECT_EQ(r.lines, (Lines{"a=1\n", "b=2\n"}));
    EXPECT_NE(r.out.find("config/x.conf:2 holds a NUL byte, line skipped"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("config/x.conf:3 holds a NUL byte"), std::string::npos) << r.out;
}

TEST(MwConfLineReader, WithoutCommentSignEveryLineCounts) {
    Read r = read_all("#a\nb\n", '\0');
    EXPECT_EQ(r.lines, (Lines{"#a\n", "b\n"}));
}

// Only a regular file opens: a directory, a FIFO or a device is as missing as no file at all,
// and none of them holds the opening up.
TEST(MwConfOpen, OnlyARegularFileOpens) {
    char tmpl[] = "/tmp/mw_conf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string file = dir + "/x.conf";
    FILE* w = fopen(file.c_str(), "w");
    ASSERT_NE(w, nullptr);
    fputs("a=1\n", w);
    fclose(w);
    FILE* fp = mw_conf_open(file.c_str());
    EXPECT_NE(fp, nullptr);
    if (fp != nullptr) {
        char line[16] = {};
        EXPECT_NE(fgets(line, sizeof(line), fp), nullptr);
        EXPECT_STREQ(line, "a=1\n");
        fclose(fp);
    }
    // Nobody writes the FIFO: an open that waited for a writer would never come back.
    const std::string fifo = dir + "/fifo.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")})
        EXPECT_EXIT(
            {
                alarm(5);
                const bool refused = mw_conf_open(path.c_str()) == nullptr && errno == EINVAL;
                _exit(refused ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << path;
    unlink(fifo.c_str());
    errno = 0;
    EXPECT_EQ(mw_conf_open(dir.c_str()), nullptr);
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(mw_conf_open((dir + "/none.conf").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT);
    unlink(file.c_str());
    rmdir(dir.c_str());
}

}  // namespace
