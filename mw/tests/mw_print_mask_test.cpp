/*
 * Checks the print mask table and the print and dump functions that consult it. A line comes out
 * when its block is switched on and its mask shares a bit with the block's print mask; a separate
 * dump mask decides whether the bytes follow. The fixture rebuilds the singleton for each test and
 * captures the output, and a replaceable time function makes the line prefix predictable. The last
 * test prints from several threads at once to show that lines stay whole.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mw_print.h"
#include "support/mw_output_capture.h"

namespace {

// Stands in for the clock, so that expected lines can be written out in full with the prefix [T1].
const char* fixed_time(char* buf, size_t size) {
    snprintf(buf, size, "%s", "T1");
    return buf;
}

class MwPrintMaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Releasing before asking for the instance gives a fresh table, so blocks, names and the
        // time function set by other tests are gone. WallClockPrefixWithoutTimeFunction and the
        // "not used" checks depend on that.
        MwPrintMask::ReleaseInstance();
        MwPrintMask::Instance();
        out.Clear();
    }
    void TearDown() override { MwPrintMask::ReleaseInstance(); }
    // Block 2 "RLC" with print mask 0xA003, "TBS" on bit 17 and "SPS" on bit 13, switched on.
    void SetUpRlc() {
        // EnableBlk gives the print mask and the dump mask the same starting value. The name is
        // passed in lower case but is expected as RLC in the prefixes.
        ASSERT_EQ(MwPrintMask::EnableBlk(2, 0xA003, "rlc"), 0);
        ASSERT_EQ(MwPrintMask::AddUserMask(2, 1 << 17, "TBS"), 0);
        ASSERT_EQ(MwPrintMask::AddUserMask(2, 1 << 13, "SPS"), 0);
        MwPrintMask::SetBlkMask(2, 1);
        MwPrintMask::SetTimeStr(fixed_time);
    }
    MwOutputCapture out;
};

}  // namespace

// The tag comes from the highest bit of the passed mask ANDed with the print mask 0xA003. 0x2001
// shares bits 13 and 0, so bit 13 gives SPS; 0x8002 shares bits 15 and 1, and the nameless bit 15
// still wins, giving three spaces. 0x4 shares none and prints nothing.
TEST_F(MwPrintMaskTest, TagIsTheHighestSharedBit) {
    SetUpRlc();
    struct {
        int32_t mask;
        const char* text;
    } cases[] = {
        {0x2001, "[T1][RLC][SPS] x"},
        {0x1, "[T1][RLC][ERR] x"},
        {0x4, ""},
        {0x20000, ""},                 // named but not in the print mask
        {0x8002, "[T1][RLC][   ] x"},  // bit 15 is in the mask but unnamed
    };
    for (auto& c : cases) {
        out.Clear();
        mw_print(2, c.mask, "%s", "x");
        EXPECT_EQ(out.Text(), c.text) << std::hex << c.mask;
    }
}

TEST_F(MwPrintMaskTest, NothingForOffOrUnknownBlocks) {
    SetUpRlc();
    MwPrintMask::SetBlkMask(2, 0);
    mw_print(2, 1, "off");
    mw_print(9, 1, "nine");
    mw_print(-1, 1, "negative");
    mw_mix_print(9, 1, "nine", "ab", 2);
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(MwPrintMask::EnableBlk(9, 1, "X"), -1);
    // Bit 0 is in the print mask, yet the answer is 0 because the block is off. With the block on
    // again, mask 1 passes and mask 4 still fails, having no bit in common with 0xA003.
    EXPECT_EQ(MwPrintMask::IsPrint(2, 1), 0);
    EXPECT_EQ(is_print_enabled(9, 1), 0);
    MwPrintMask::SetBlkMask(2, 1);
    EXPECT_EQ(is_print_enabled(2, 1), 1);
    EXPECT_EQ(is_print_enabled(2, 4), 0);
}

TEST_F(MwPrintMaskTest, WallClockPrefixWithoutTimeFunction) {
    // SetBlkMask is not called here because block 0 is already on in a fresh table.
    MwPrintMask::EnableBlk(0, MW_MASK_ERR, "PHY");
    mw_print(0, MW_MASK_ERR, "hello\n");
    EXPECT_TRUE(std::regex_match(out.Text(), std::regex(R"(\[\d\d:\d{6}\]\[PHY\]\[ERR\] hello\n)")))
        << out.Text();
}

TEST_F(MwPrintMaskTest, BlockAndUserNames) {
    MwPrintMask::EnableBlk(3, 1, "PDCP");
    // A block name keeps three characters. Lookup compares with the stored form, so the full
    // "PDCP" is no longer found.
    EXPECT_STREQ(MwPrintMask::GetBlk(3)->_blk_name, "PDC");
    EXPECT_EQ(MwPrintMask::GetBlockIndex("PDC"), 3);
    EXPECT_EQ(MwPrintMask::GetBlockIndex("PDCP"), -1);

    MwPrintMask::EnableBlk(1, 1, "mac");
    EXPECT_EQ(MwPrintMask::AddUserMask(1, 0x3000, "ABCD"), 0);
    EXPECT_STREQ(MwPrintMask::GetBlk(1)->_user_mask_str[0], "ABC");
    // Mask 0x3000 put its name at index 0. The low mask 0x1 is accepted as well and lands at the
    // same index, replacing "ABC".
    EXPECT_EQ(MwPrintMask::AddUserMask(1, 0x1, "low"), 0);
    EXPECT_STREQ(MwPrintMask::GetBlk(1)->_user_mask_str[0], "low");
    EXPECT_EQ(MwPrintMask::AddUserMask(6, 0x1000, "ABC"), -1);  // not used

    const char* names[] = {"top", "nxt"};
    // The names fill the table downwards from its last index, 19, so the first given belongs to
    // the highest entry. The one value 0x7 sets both the print and the dump mask.
    EXPECT_EQ(MwPrintMask::InitUserMaskStr(4, "rrcx", 0x7, 2, names), 0);
    const MwPrintMaskBlk* b = MwPrintMask::GetBlk(4);
    EXPECT_STREQ(b->_blk_name, "rrc");
    EXPECT_STREQ(b->_user_mask_str[19], "top");
    EXPECT_STREQ(b->_user_mask_str[18], "nxt");
    EXPECT_EQ(b->_pnt_mask, 0x7);
    EXPECT_EQ(b->_dmp_mask, 0x7);
    EXPECT_EQ(MwPrintMask::InitUserMaskStr(4, "rrc", 0, 0, nullptr), -1);  // already used
}

TEST_F(MwPrintMaskTest, SetMasksByName) {
    SetUpRlc();
    // TBS is bit 17, so 0xA003 becomes 0x2A003, and taking ERR off clears bit 0. The dump mask is
    // untouched by both steps: it still starts from 0xA003 when TRF adds 0x800.
    EXPECT_EQ(MwPrintMask::SetPrintMask(2, "TBS", 1), 0);
    EXPECT_EQ(MwPrintMask::GetPrintMask(2), 0x2A003);
    EXPECT_EQ(MwPrintMask::SetPrintMask(2, "ERR", 0), 0);
    EXPECT_EQ(MwPrintMask::GetPrintMask(2), 0x2A002);
    EXPECT_EQ(MwPrintMask::SetDumpMask(2, "TRF", 1), 0);
    EXPECT_EQ(MwPrintMask::GetDumpMask(2), 0xA803);
    EXPECT_EQ(MwPrintMask::SetPrintMask(2, "NOPE", 1), -1);
    EXPECT_EQ(MwPrintMask::SetPrintMask(2, "", 1), -1);
    EXPECT_EQ(MwPrintMask::SetPrintMask(9, "ERR", 1), -1);
}

TEST_F(MwPrintMaskTest, DumpSize) {
    EXPECT_EQ(MwPrintMask::GetDumpSize(5), 32);
    EXPECT_EQ(MwPrintMask::SetDumpSize(5, 40), -1);  // not used
    MwPrintMask::EnableBlk(5, 1, "DDC");
    EXPECT_EQ(MwPrintMask::SetDumpSize(5, 40), 40);
    // The direct call keeps the low 16 bits, so 70000 is stored as 4464, whereas the sds command
    // limits the value to 65535.
    EXPECT_EQ(MwPrintMask::SetDumpSize(5, 70000), 70000 & 0xFFFF);
}

TEST_F(MwPrintMaskTest, BlockDumpLayout) {
    uint8_t data[100];
    for (int i = 0; i < 100; i++)
        data[i] = static_cast<uint8_t>(i);
    // Block 2 was never enabled here and the dump still comes out, so this function does not check
    // the masks; its callers must. The last argument limits the bytes shown, while len in the
    // heading stays the full length. Bytes stand in groups of four, sixteen to a line.
    hex_dump(2, "LINE", 4, data, 20, 32);
    EXPECT_EQ(out.Text(),
              "LINE :len=20\n\t\t\t00010203 04050607 08090A0B 0C0D0E0F \n\t\t\t10111213\n");
    out.Clear();
    // A limit of 0 still prints the heading with the real length, but no bytes.
    hex_dump(2, "L", 1, data + 0xAA - 0xAA, 4, 0);
    EXPECT_EQ(out.Text(), "L :len=4\n\t\t\t\n");
    out.Clear();
    hex_dump(2, "L", 1, data, 16, 16);  // no wrap after the last byte
    EXPECT_EQ(out.Text(), "L :len=16\n\t\t\t00010203 04050607 08090A0B 0C0D0E0F\n");
}

TEST_F(MwPrintMaskTest, MixPrintDumpsAtMostTheDumpSize) {
    SetUpRlc();
    uint8_t data[100];
    for (int i = 0; i < 100; i++)
        data[i] = static_cast<uint8_t>(0xF0 + (i & 0xF));
    mw_mix_print(2, 0x1, "pdu %d", data, 100, 7);
    std::string t = out.Text();
    EXPECT_EQ(t.rfind("[T1][RLC][ERR] pdu 7 :len=100\n\t\t\t", 0), 0u) << t;
    // 32 bytes: two full lines, the second without trailing wrap.
    EXPECT_NE(t.find("F0F1F2F3 F4F5F6F7 F8F9FAFB FCFDFEFF \n\t\t\tF0F1F2F3 F4F5F6F7 F8F9FAFB "
                     "FCFDFEFF\n"),
              std::string::npos)
        << t;
    // The total proves that nothing beyond 32 of the 100 bytes was written: 64 hex digits, 7
    // spaces between groups, 4 characters for the wrap with its three tabs, and the final newline.
    EXPECT_EQ(t.size(), strlen("[T1][RLC][ERR] pdu 7 :len=100\n\t\t\t") + 32 * 2 + 7 + 4 + 1);
}

TEST_F(MwPrintMaskTest, MixPrintLineCase) {
    SetUpRlc();
    // With the ERR bit gone from the dump mask but still in the print mask, the text comes out
    // alone and gets its own newline.
    MwPrintMask::SetDumpMask(2, "ERR", 0);
    mw_mix_print(2, 0x1, "line", "ab", 2);
    EXPECT_EQ(out.Text(), "[T1][RLC][ERR] line\n");
    out.Clear();
    mw_mix_print(2, 0x4, "none", "ab", 2);
    EXPECT_EQ(out.Text(), "");
}

TEST_F(MwPrintMaskTest, TitledDump) {
    uint8_t data[17];
    memset(data, 0xAB, sizeof(data));
    // This overload prints the address, indents by four tabs and wraps after 16 bytes, so the 17th
    // stands on a second line.
    hex_dump("T", data, 17);
    char head[64];
    snprintf(head, sizeof(head), "T: ptr = %p, len = 17\n\t\t\t\t", static_cast<void*>(data));
    EXPECT_EQ(out.Text(), std::string(head) + "ABABABAB ABABABAB ABABABAB ABABABAB \n\t\t\t\tAB\n");
}

TEST_F(MwPrintMaskTest, LinesAreCutAt2047) {
    SetUpRlc();
    std::string big(3000, 'z');
    mw_print(2, 1, "%s", big.c_str());
    // The limit covers the whole line, so the prefix takes its share of the 2047 characters.
    EXPECT_EQ(out.Text().size(), 2047u);
    out.Clear();
    mw_printf("%s", big.c_str());
    EXPECT_EQ(out.Text().size(), 2047u);
    out.Clear();
    mw_printf_no("%s", "silent");
    EXPECT_EQ(out.Text(), "");
}

namespace {
// A time text that is different in every thread: each caller's buffer holds its own thread's.
const char* thread_time(char* buf, size_t size) {
    static std::atomic<int> next{0};
    // Each thread draws its number once, at its first call, and keeps it. The atomic counter
    // ensures that no two threads get the same one.
    thread_local int id = next++;
    snprintf(buf, size, "th%d", id);
    return buf;
}
}  // namespace

TEST_F(MwPrintMaskTest, LinesOfThreadsDoNotMix) {
    MwPrintMask::EnableBlk(1, MW_MASK_ERR, "MAC");
    MwPrintMask::SetBlkMask(1, 1);
    MwPrintMask::SetTimeStr(thread_time);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([] {
            char me[16];
            // The thread puts its own label in the text, and the print function asks thread_time
            // for the prefix. The two labels differ if one thread's prefix ends up on another's
            // line.
            thread_time(me, sizeof(me));
            for (int i = 0; i < 300; i++)
                mw_print(1, MW_MASK_ERR, "<%s>\n", me);
        });
    }
    for (auto& th : threads)
        th.join();
    std::string t = out.Text();
    size_t lines = 0, pos = 0;
    std::regex line(R"(\[(th\d+)\]\[MAC\]\[ERR\] <(th\d+)>)");
    while (pos < t.size()) {
        size_t end = t.find('\n', pos);
        // Must stop the test: with no newline found, end + 1 would wrap round to 0 and the loop
        // would start over for ever.
        ASSERT_NE(end, std::string::npos);
        std::smatch m;
        std::string l = t.substr(pos, end - pos);
        // regex_match has to cover the whole line, so two lines run together or a torn one fail
        // here. The count at the end, 4 threads times 300 lines, catches lost lines.
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        EXPECT_EQ(m[1], m[2]);
        lines++;
        pos = end + 1;
    }
    EXPECT_EQ(lines, 1200u);
}
