/*
 * Checks exec_dir_of against a table: the directory runs through the last slash, with repeated
 * slashes folded into one.
 */
#include "exec_path.h"

#include <gtest/gtest.h>

namespace {

TEST(ExecPath, DirectoryOfTheProgram) {
    const struct {
        const char* path;
        // Keeps its trailing slash; empty when the path has none.
        const char* dir;
    } cases[] = {
        {"/root/kesagw", "/root/"},
        {"./kesagw", "./"},
        {"kesagw", ""},
        {"/kesagw", "/"},
        {"//root//bin///kesagw", "/root/bin/"},
        {"../run/kesagw", "../run/"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exec_dir_of(c.path), c.dir) << c.path;
    }
}

}  // namespace
