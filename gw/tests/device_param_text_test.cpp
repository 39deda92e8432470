// The device parameter record's texts: factory values, the file's lines both ways, the
// console's keys and the report.
#include "device_param_text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <sstream>
#include <string>

namespace {

// Every byte is set, so whole records can be compared with memcmp. 0x55 makes each 32-bit word
// 0x55555555, which is 1431655765 in decimal, the kept value seen in the refusal texts below.
Kesa_device_param_t filled(int byte) {
    Kesa_device_param_t p;
    memset(&p, byte, sizeof(p));
    return p;
}

// Applies every line of text to p; the results in order.
std::string read_lines(Kesa_device_param_t* p, const std::string& text) {
    // getline drops the newline, so it is put back before the line is read. A taken, an ignored
    // and a bad line give "1 0 -1 ".
    std::istringstream in(text);
    std::string line, results;
    while (std::getline(in, line))
        results += std::to_string(device_param_read_line(p, (line + "\n").c_str(), nullptr)) + " ";
    return results;
}

// The record starts as all ones, so a checked field that the factory values miss would still show
// them, and a write into rsvd or rf_cal_table would be seen.
TEST(DeviceParamText, FactoryValuesLeaveReservedAndCalibrationWords) {
    Kesa_device_param_t p = filled(0xFF);
    device_param_set_factory(&p);
    EXPECT_EQ(p.head, 0x1F2F3F4F);
    EXPECT_EQ(p.ver, 13);
    EXPECT_EQ(p.gw_id, 100);
    EXPECT_EQ(p.num_fr, 900);
    EXPECT_EQ(p.rf_band, 380);
    EXPECT_EQ(p.equipment_id, 1u);
    EXPECT_EQ(p.sps_period, 900u);
    EXPECT_EQ(p.service_mode, 1u);
    EXPECT_EQ(p.mon_svc_id, 255u);
    EXPECT_EQ(p.force_ond, 0u);
    EXPECT_EQ(p.ta_offset, 48);
    EXPECT_EQ(p.max_tx_pow_linear, 25);
    EXPECT_EQ(p.rxp_offset, -74);
    EXPECT_EQ(p.rf_cal, 0);
    for (uint32_t w : p.rsvd)
        EXPECT_EQ(w, 0xFFFFFFFFu);
    for (uint32_t w : p.rf_cal_table)
        EXPECT_EQ(w, 0xFFFFFFFFu);
}

// Writes a record as text, reads it back into a zeroed one and compares the two, which ties
// device_param_file_text and device_param_read_line to the same keys and bases.
TEST(DeviceParamText, WrittenFileReadsBackButSizePreAndRelayMaster) {
    // Every field its own value, negative and past 31 bits among them.
    Kesa_device_param_t p;
    uint32_t* words = reinterpret_cast<uint32_t*>(&p);
    // The record is filled as 32-bit words: word 0 is 0x80000000, word 1 0x81010101, word 2
    // 0x82020202. Two fields swapped between writing and reading would therefore show up.
    for (size_t i = 0; i < sizeof(p) / 4; i++)
        words[i] = 0x80000000u + static_cast<uint32_t>(i * 0x01010101u);
    p.rxp_offset = -74;
    std::string text = device_param_file_text(p);
    // ver has to open the second line, in hexadecimal, since the reader takes its digits as such.
    EXPECT_EQ(text.find("ver=0x"), text.find('\n') + 1) << text;

    Kesa_device_param_t back = filled(0);
    std::string results = read_lines(&back, text);
    // -1 is DEVICE_PARAM_LINE_BAD: no line that the writer makes may be refused by the reader.
    EXPECT_EQ(results.find("-1"), std::string::npos) << results << text;
    EXPECT_EQ(back.size_pre, 0);
    EXPECT_EQ(back.relay_master, 0u);
    // These fields are not expected back from the text, so they are copied over and memcmp then
    // holds all the others to the round trip.
    back.size_pre = p.size_pre;
    back.relay_master = p.relay_master;
    memcpy(back.rsvd, p.rsvd, sizeof(p.rsvd));
    EXPECT_EQ(memcmp(&back, &p, sizeof(p)), 0) << text;
}

// File lines are read leniently: text before the key or after the number can be passed over. The
// base belongs to the key, so "ver=13" stores 0x13, which is 19, while "x_rf_band=917" stores 917.
// In "tier=2 ver=5" ver wins although tier stands first, so the place in the line does not decide.
TEST(DeviceParamText, FileLines) {
    const struct {
        const char* line;
        DeviceParamLine result;
        size_t offset;
        // Held unsigned and copied as 4 bytes, so one column serves signed and unsigned fields:
        // -74 is 0xFFFFFFB6.
        uint32_t value;
    } cases[] = {
        {"ver=13\n", DEVICE_PARAM_LINE_TAKEN, offsetof(Kesa_device_param_t, ver), 19},
        {"x_rf_band=917\n", DEVICE_PARAM_LINE_TAKEN, offsetof(Kesa_device_param_t, rf_band), 917},
        {"equip_id=0x00001234\n", DEVICE_PARAM_LINE_TAKEN,
         offsetof(Kesa_device_param_t, equipment_id), 0x1234},
        {"mon_svc_id=ff\n", DEVICE_PARAM_LINE_TAKEN, offsetof(Kesa_device_param_t, mon_svc_id),
         255},
        {"meter=-1\r\n", DEVICE_PARAM_LINE_TAKEN, offsetof(Kesa_device_param_t, num_meter),
         0xFFFFFFFF},
        {"rxp_offset=-74 dB\n", DEVICE_PARAM_LINE_TAKEN, offsetof(Kesa_device_param_t, rxp_offset),
         static_cast<uint32_t>(-74)},
        // The first key found decides.
        {"tier=2 ver=5\n", DEVICE_PARAM_LINE_TAKEN, offsetof(Kesa_device_param_t, ver), 5},
        {"size_pre=4\n", DEVICE_PARAM_LINE_NO_KEY, 0, 0},
        {"relay_master=1\n", DEVICE_PARAM_LINE_NO_KEY, 0, 0},
        {"nothing here\n", DEVICE_PARAM_LINE_NO_KEY, 0, 0},
        // Keys without a usable value change nothing.
        {"head=\n", DEVICE_PARAM_LINE_BAD, 0, 0},
        {"gw_id=0x\n", DEVICE_PARAM_LINE_BAD, 0, 0},
        {"gw_id=-5\n", DEVICE_PARAM_LINE_BAD, 0, 0},
        {"head=0x123456789\n", DEVICE_PARAM_LINE_BAD, 0, 0},
        {"meter=4294967296\n", DEVICE_PARAM_LINE_BAD, 0, 0},
        {"ta=-2147483649\n", DEVICE_PARAM_LINE_BAD, 0, 0},
        {"num_fr=many\n", DEVICE_PARAM_LINE_BAD, 0, 0},
    };
    for (const auto& c : cases) {
        Kesa_device_param_t p = filled(0);
        std::string why;
        EXPECT_EQ(device_param_read_line(&p, c.line, &why), c.result) << c.line;
        if (c.result == DEVICE_PARAM_LINE_BAD) {
            EXPECT_FALSE(why.empty()) << c.line;
        }
        // The expected record is zero but for the one field, so a write to a neighbour fails the
        // case, and an ignored or bad line must leave all of it zero.
        Kesa_device_param_t expect = filled(0);
        if (c.result == DEVICE_PARAM_LINE_TAKEN)
            memcpy(reinterpret_cast<char*>(&expect) + c.offset, &c.value, 4);
        EXPECT_EQ(memcmp(&p, &expect, sizeof(p)), 0) << c.line;
    }
}

// Nine words are needed, and a comma after the last is allowed. Unlike rf_band, this key must open
// the line: with a blank or letters before it the line is bad, not ignored.
TEST(DeviceParamText, CalibrationWordsStandAfterTheKeyAtTheLineStart) {
    Kesa_device_param_t p = filled(0);
    EXPECT_EQ(device_param_read_line(&p, "rf_cal_table=1,2,3,4,5,6,7,8,0xffffffff,\n", nullptr),
              DEVICE_PARAM_LINE_TAKEN);
    const uint32_t want[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFFFFFFFF};
    EXPECT_EQ(memcmp(p.rf_cal_table, want, sizeof(want)), 0);

    for (const char* line :
         {" rf_cal_table=9,9,9,9,9,9,9,9,9\n", "xxrf_cal_table=e,9,9,9,9,9,9,9,9\n",
          "rf_cal_table=9,9,9,9\n", "rf_cal_table=9,9,9,9,9,9,9,9,-9\n", "rf_cal_table=\n"}) {
        // The copy starts with the good words 1 to 8 and 0xFFFFFFFF, so a line that stored some 9s
        // before it was refused would be caught.
        Kesa_device_param_t q = p;
        std::string why;
        EXPECT_EQ(device_param_read_line(&q, line, &why), DEVICE_PARAM_LINE_BAD) << line;
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(memcmp(&q, &p, sizeof(p)), 0) << line;
    }
}

// A tl_period or rpt_timeout of 0 is stored as 1, while sps_period keeps 0. Decimal values may be
// signed or unsigned: ta takes -2147483648, and meter takes 4294967295, which is stored as
// 0xFFFFFFFF and shown as -1.
TEST(DeviceParamText, ConsoleKeys) {
    const struct {
        const char* key;
        const char* value;
        size_t offset;
        uint32_t stored;
        const char* confirmation;
    } cases[] = {
        {"ver", "13", offsetof(Kesa_device_param_t, ver), 13, "ver = 13\n"},
        {"gw_id", "0x1f", offsetof(Kesa_device_param_t, gw_id), 31, "gw_id = 0x0000001f(31)\n"},
        {"equip_id", "1234", offsetof(Kesa_device_param_t, equipment_id), 0x1234,
         "equip_id = 0x00001234\n"},
        {"num_ch", "2", offsetof(Kesa_device_param_t, num_ch), 2, "num_car = 2\n"},
        {"tl_period", "0", offsetof(Kesa_device_param_t, tl_period), 1, "tl_period=1\n"},
        {"rpt_timeout", "0", offsetof(Kesa_device_param_t, rpt_timeout), 1, "rpt_timeout=1\n"},
        {"sps_period", "0", offsetof(Kesa_device_param_t, sps_period), 0, "sps_period=0\n"},
        {"max_tx_pow", "23", offsetof(Kesa_device_param_t, max_tx_pow), 23, "max_tx_pow=0x23\n"},
        {"max_tx_pow_liner", "30", offsetof(Kesa_device_param_t, max_tx_pow_linear), 30,
         "max_tx_pow_linear=0x30\n"},
        {"ta", "-3", offsetof(Kesa_device_param_t, ta_offset), static_cast<uint32_t>(-3),
         "ta=0x-3\n"},
        {"meter", "4294967295", offsetof(Kesa_device_param_t, num_meter), 0xFFFFFFFFu,
         "meter=-1\n"},
        {"ta", "-2147483648", offsetof(Kesa_device_param_t, ta_offset), 0x80000000u,
         "ta=0x-2147483648\n"},
        {"relay_master", "1", offsetof(Kesa_device_param_t, relay_master), 1, "relay_master=1\n"},
    };
    for (const auto& c : cases) {
        Kesa_device_param_t p = filled(0x55);
        std::string confirmation;
        ASSERT_EQ(device_param_set(&p, c.key, c.value, &confirmation), DEVICE_PARAM_LINE_TAKEN)
            << c.key;
        EXPECT_EQ(confirmation, c.confirmation) << c.key;
        Kesa_device_param_t expect = filled(0x55);
        memcpy(reinterpret_cast<char*>(&expect) + c.offset, &c.stored, 4);
        EXPECT_EQ(memcmp(&p, &expect, sizeof(p)), 0) << c.key;
    }
    // Keys the console does not offer change nothing.
    for (const char* key : {"max_tx_pow_linear", "rxp_offset", "rf_cal_table", "VER", ""}) {
        Kesa_device_param_t p = filled(0x55);
        // Keys match by their exact spelling and case, and the confirmation pointer may be null
        // here.
        EXPECT_EQ(device_param_set(&p, key, "25", nullptr), DEVICE_PARAM_LINE_NO_KEY) << key;
        Kesa_device_param_t expect = filled(0x55);
        EXPECT_EQ(memcmp(&p, &expect, sizeof(p)), 0) << key;
    }
}

// The console's value is read whole, one number of 32 bits in the key's base: anything else
// leaves the field as it was and says so with the value kept.
TEST(DeviceParamText, ConsoleValueIsReadWholeOrRefusedWithTheValueKept) {
    // Text after the number refuses the value here, though a file line allows it: even "0 " with a
    // blank fails. For gw_id the digits are hexadecimal, so "100000000" is 4294967296, one more
    // than 32 bits can hold.
    const struct {
        const char* key;
        const char* value;
        // Null where only the common start of the line is checked.
        const char* line;
    } cases[] = {
        {"num_ch", "100x",
         "num_ch 100x is not a whole decimal number of 32 bits, kept num_car = "
         "1431655765\n"},
        {"meter", "12abc",
         "meter 12abc is not a whole decimal number of 32 bits, kept meter="
         "1431655765\n"},
        {"tier", "abc",
         "tier abc is not a whole decimal number of 32 bits, kept tier=1431655765\n"},
        {"tier", "", "tier  is not a whole decimal number of 32 bits, kept tier=1431655765\n"},
        {"num_ch", "4294967296", nullptr},
        {"ta", "-2147483649", nullptr},
        {"num_ch", "99999999999999999999", nullptr},
        {"gw_id", "0x", nullptr},
        {"gw_id", "1g", nullptr},
        {"gw_id", "-1", nullptr},
        {"gw_id", "100000000", nullptr},
        {"tl_period", "0 ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " '" + c.value + "'");
        Kesa_device_param_t p = filled(0x55);
        std::string line;
        EXPECT_EQ(device_param_set(&p, c.key, c.value, &line), DEVICE_PARAM_LINE_BAD);
        if (c.line != nullptr) {
            EXPECT_EQ(line, c.line);
        }
        EXPECT_NE(line.find(std::string(c.key) + " " + c.value + " is not a whole "),
                  std::string::npos)
            << line;
        Kesa_device_param_t expect = filled(0x55);
        EXPECT_EQ(memcmp(&p, &expect, sizeof(p)), 0) << "the field was changed";
    }
}

TEST(DeviceParamText, ReportHoldsEveryValueAtItsLongest) {
    Kesa_device_param_t p = filled(0x80);  // -2139062144 in every signed field
    // With no buffer this call only measures; the second one gets that length plus 1 for the NUL
    // and must return the same length.
    int length = device_param_show_text(p, nullptr, 0);
    ASSERT_GT(length, 1024);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    EXPECT_EQ(device_param_show_text(p, &text[0], text.size()), length);
    text.resize(static_cast<size_t>(length));
    EXPECT_NE(text.find(" gw_id       = -2139062144(0x80808080)\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" rf_cal      = valid\n"), std::string::npos) << text;
    // The closing line after the ninth word shows that the end of the report was not cut.
    EXPECT_NE(text.find(" rf_cal_table=0x80808080,0x80808080,0x80808080,0x80808080,0x80808080,"
                        "0x80808080,0x80808080,0x80808080,0x80808080\n"
                        "=======================================\n"),
              std::string::npos)
        << text;
}

}  // namespace
