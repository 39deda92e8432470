#include "mw_out_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A directory for the files written and one beside it standing for the rest of the system.
class MwOutFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mw_out_file_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "run");
        fs::create_directories(root_ / "elsewhere");
        std::ofstream(root_ / "elsewhere" / "precious") << "keep me\n";
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

// What stands at the name: a regular file is replaced by a new one, a new one is made, and a hard
// link of a file elsewhere leaves that file as it was; a link (to a file, to none, to a
// directory) and anything not a regular file is refused, with nothing outside touched, and a
// FIFO no one reads does not hold the open.
TEST_F(MwOutFileTest, OnlyARegularFileAtTheNameIsWritten) {
    const fs::path at = root_ / "run" / "out.txt";
    const fs::path precious = root_ / "elsewhere" / "precious";
    int reader = -1;
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* refused;  // null: written
    } cases[] = {
        {"nothing", [] {}, nullptr},
        {"a regular file", [&] { std::ofstream(at) << "old text, longer than the new\n"; },
         nullptr},
        {"a hard link of a file elsewhere", [&] { fs::create_hard_link(precious, at); }, nullptr},
        {"a link to a file", [&] { fs::create_symlink(precious, at); }, "a symbolic link"},
        {"a link to nothing", [&] { fs::create_symlink(root_ / "elsewhere" / "new", at); },
         "a symbolic link"},
        {"a link to a directory", [&] { fs::create_directory_symlink(root_ / "elsewhere", at); },
         "a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, "not a regular file"},
        {"a FIFO that is read",
         [&] {
             ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
             reader = open(at.c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         "not a regular file"},
        {"a directory", [&] { fs::create_directory(at); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove_all(at, ec);
        c.plant();
        const char* refused = "unset";
        FILE* fp = mw_out_file_open(at.c_str(), &refused);
        if (c.refused == nullptr) {
            ASSERT_NE(fp, nullptr) << c.what;
            EXPECT_EQ(refused, nullptr) << c.what;
            fputs("new\n", fp);
            fclose(fp);
            EXPECT_EQ(text_of(at), "new\n") << c.what;
            EXPECT_EQ(fs::hard_link_count(at), 1u) << c.what;
            // Nothing but the file is left behind in its directory.
            EXPECT_EQ(
                std::distance(fs::directory_iterator(root_ / "run"), fs::directory_iterator()), 1)
                << c.what;
        } else {
            EXPECT_EQ(fp, nullptr) << c.what;
            if (fp != nullptr)
                fclose(fp);
            ASSERT_NE(refused, nullptr) << c.what;
            EXPECT_STREQ(refused, c.refused) << c.what;
        }
        if (reader >= 0)
            close(reader);
        reader = -1;
        EXPECT_EQ(text_of(precious), "keep me\n") << c.what;
        EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "new")) << c.what;
        EXPECT_EQ(
            std::distance(fs::directory_iterator(root_ / "elsewhere"), fs::directory_iterator()), 1)
            << c.what;
    }
    // Another failure is no refusal: errno says it.
    const char* refused = "unset";
    EXPECT_EQ(mw_out_file_open((root_ / "none" / "out.txt").c_str(), &refused), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(refused, nullptr);
}

// A file another user made at the name beforehand, and still holds open, is not taken for the
// program's own: what is written goes to a new file of the program's, and the other user reads
// none of it through his.
TEST_F(MwOutFileTest, AFileAStrangerMadeAtTheNameIsNotTaken) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    const fs::path at = root_ / "run" / "out.txt";
    std::ofstream(at) << "the stranger's\n";
    ASSERT_EQ(chown(at.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(at.c_str(), 0666), 0);
    const int his = open(at.c_str(), O_RDONLY);
    ASSERT_GE(his, 0);
    const char* refused = "unset";
    FILE* fp = mw_out_file_open(at.c_str(), &refused);
    ASSERT_NE(fp, nullptr);
    fputs("the program's\n", fp);
    fclose(fp);
    struct stat st = {};
    ASSERT_EQ(stat(at.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 022, 0u);
    EXPECT_EQ(text_of(at), "the program's\n");
    char buf[64] = {};
    EXPECT_EQ(pread(his, buf, sizeof(buf) - 1, 0), 15);
    EXPECT_STREQ(buf, "the stranger's\n");
    close(his);
}

}  // namespace
