// app's build of the print masks: 16 blocks, the wall-clock prefix, console-only output.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "mw_log_file.h"
#include "mw_print.h"

namespace {

// Captures what the print calls write and matches it against the expected line form. The helper
// takes a plain function pointer, so the lambdas passed to it cannot capture anything. The fixture
// turns the app block's mask on before each test and off afterwards, because the mask is shared by
// the whole process.
std::string capture(void (*f)()) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

class MwAppPrint : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, MwPrintMask::EnableBlk(MW_BLK_APP_OWN, MW_MASK_ERR | MW_MASK_PRI, "app"));
        MwPrintMask::SetBlkMask(MW_BLK_APP_OWN, 1);
        MwPrintMask::SetTimeStr(nullptr);
    }
    void TearDown() override { MwPrintMask::SetBlkMask(MW_BLK_APP_OWN, 0); }
};

TEST_F(MwAppPrint, SixteenBlocks) {
    EXPECT_EQ(0, MwPrintMask::EnableBlk(15, MW_MASK_ERR, "LST"));
    // Indexes run from 0 to 15, so 16 is the first one refused.
    EXPECT_EQ(-1, MwPrintMask::EnableBlk(16, MW_MASK_ERR, "OUT"));
    // SetUp gave the name in lower case; it is found, and printed in line prefixes, in capitals.
    EXPECT_EQ(MW_BLK_APP_OWN, MwPrintMask::GetBlockIndex("APP"));
}

TEST_F(MwAppPrint, LinePrefixIsTheWallClockTime) {
    std::string out = capture([] { mw_print(MW_BLK_APP_OWN, MW_MASK_ERR, "hello %d\n", 7); });
    EXPECT_TRUE(std::regex_match(
        out,
        std::regex(
            R"(\[([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:[0-9]{6}\]\[APP\]\[ERR\] hello 7\n)")))
        << out;
    // A suppressed category writes nothing.
    EXPECT_EQ("", capture([] { mw_print(MW_BLK_APP_OWN, MW_MASK_DBG, "quiet\n"); }));
}

TEST_F(MwAppPrint, MixedLineEndsWithOneNewline) {
    std::string out =
        capture([] { mw_mix_print(MW_BLK_APP_OWN, MW_MASK_PRI, "line", nullptr, 0); });
    // The time takes 15 characters, hh:mm:ss and six digits with three colons; the newline is
    // added by the call, as the text has none.
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[[0-9:]{15}\]\[APP\]\[PRI\] line\n)"))) << out;
}

TEST_F(MwAppPrint, PrintfIsCutAt1023Characters) {
    std::string out = capture([] { mw_printf("%s", std::string(3000, 'x').c_str()); });
    EXPECT_EQ(std::string(1023, 'x'), out);
}

TEST_F(MwAppPrint, NoLogFileIsWritten) {
    mw_set_log_to_file(true);
    capture([] { mw_print(MW_BLK_APP_OWN, MW_MASK_ERR, "to the console only\n"); });
    char name[256];
    EXPECT_EQ(-1, mw_log_file_name(name, sizeof(name)));
    // The switch is process-wide, so it is put back for later tests.
    mw_set_log_to_file(false);
}

}  // namespace
