/*
 * Converts a device parameter record to text and back: parameter file lines, the operator's
 * listing and single changes from the console, besides filling in the factory values. Three tables
 * pair a key or a format with the offset of a field, and get_field and set_field move the value,
 * so a new scalar field mostly means new table entries. Input is parsed and range-checked before
 * the record is written, so a refused value leaves the record as it was. No state is kept between
 * calls and nothing is locked here; the record belongs to the caller.
 */
#include "device_param_text.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Every field is 32 bits: a field is reached by its offset in the record.
#define FIELD(name) offsetof(Kesa_device_param_t, name)

// Copying the bytes with memcpy reads signed and unsigned fields alike, without accessing the
// record through a pointer of another type. The offset must come from FIELD and the field must be
// 32 bits wide, otherwise neighbouring bytes are read.
uint32_t get_field(const Kesa_device_param_t& p, size_t offset) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const char*>(&p) + offset, sizeof(v));
    return v;
}

// The value arrives as a bit pattern, so a negative number needs no case of its own: -74 comes in
// as 0xFFFFFFB6 and is -74 again in a signed field.
void set_field(Kesa_device_param_t* p, size_t offset, uint32_t v) {
    memcpy(reinterpret_cast<char*>(p) + offset, &v, sizeof(v));
}

// A number: hexadecimal with an optional "0x", or decimal with an optional sign, after any
// blanks; a value must be there and fit 32 bits (decimal: signed or unsigned, as the record
// holds both). *end is set to the first character after it.
bool read_number(const char* s, bool hex, uint32_t* out, const char** end) {
    // The conversion functions skip blanks themselves, but the sign and "0x" checks below look at
    // the first characters of s, so s must already stand on the number.
    while (*s == ' ' || *s == '\t')
        s++;
    char* stop = nullptr;
    // strtoull and strtoll set errno on overflow but do not clear it on success; an old value
    // would make a good number look bad.
    errno = 0;
    if (hex) {
        // strtoull accepts a minus and negates the result as unsigned, so "-FFFFFFFFFFFFFFFF"
        // would come out as 1 and pass the range check.
        if (*s == '-' || *s == '+')
            return false;
        unsigned long long v = strtoull(s, &stop, 16);
        // stop equal to s means that no digit was found. The wide type lets the limit be tested
        // before the cast: FFFFFFFF passes, 100000000 does not.
        if (stop == s || errno != 0 || v > 0xFFFFFFFFull)
            return false;
        // "0x" alone is read by strtoull as the digit 0 followed by text.
        if ((s[0] == '0') && (s[1] == 'x' || s[1] == 'X') && stop == s + 1)
            return false;
        *out = static_cast<uint32_t>(v);
    } else {
        // The range joins those of both signs: 4294967295 and -1 are both accepted and give the
        // same bits 0xFFFFFFFF, while 4294967296 and -2147483649 are refused.
        long long v = strtoll(s, &stop, 10);
        if (stop == s || errno != 0 || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
            return false;
        *out = static_cast<uint32_t>(v);
    }
    *end = stop;
    return true;
}

// A number of the file: what follows it is the line's.
bool file_number(const char* s, bool hex, uint32_t* out) {
    // The end position is dropped, so a line end or a remark after the digits does no harm:
    // "num_ch=1 x" gives 1.
    const char* end = nullptr;
    return read_number(s, hex, out, &end);
}

// A number of the console: the whole word, nothing after it.
bool console_number(const char* s, bool hex, uint32_t* out) {
    const char* end = nullptr;
    // end is looked at only after a successful read. Even a trailing blank makes the word invalid,
    // so "10 " is refused.
    return read_number(s, hex, out, &end) && *end == '\0';
}

// The "=" is part of the key and keeps "max_tx_gain=" from matching a "max_tx_gain_linear=" line.
// The hex flag must agree with the conversion in kFileLines: a gw_id of 100 is written as "64" and
// becomes 100 again only because it is read as hexadecimal.
struct FileKey {
    const char* key;
    size_t offset;
    bool hex;
};

// In the order they are looked for: the first found in a line decides ("band=" also finds the
// "rf_band=" lines the file is written with).
const FileKey kFileKeys[] = {
    {"head=", FIELD(head), true},
    {"ver=", FIELD(ver), true},
    {"gw_id=", FIELD(gw_id), true},
    {"band=", FIELD(rf_band), false},
    {"ch_index=", FIELD(ch_index), false},
    {"num_ch=", FIELD(num_ch), false},
    {"num_fr=", FIELD(num_fr), false},
    {"num_sf=", FIELD(num_sf), false},
    {"relay_sf=", FIELD(relay_sf), false},
    {"relay_sps=", FIELD(relay_sps_sf), false},
    {"equip_id=", FIELD(equipment_id), true},
    {"meter=", FIELD(num_meter), false},
    {"sps_period=", FIELD(sps_period), false},
    {"tl_period=", FIELD(tl_period), false},
    {"rpt_timeout=", FIELD(rpt_timeout), false},
    {"rpt_interval=", FIELD(rpt_interval), false},
    {"auto_sync=", FIELD(auto_sync), false},
    {"gw_first=", FIELD(gw_first), false},
    {"tier=", FIELD(tier), false},
    {"relay_target=", FIELD(relay_target), true},
    {"mode=", FIELD(service_mode), false},
    {"mon_svc_id=", FIELD(mon_svc_id), true},
    {"force_ond=", FIELD(force_ond), false},
    {"vatten=", FIELD(vatten), false},
    {"ta=", FIELD(ta_offset), false},
    {"max_tx_gain=", FIELD(max_tx_gain), false},
    {"max_tx_gain_linear=", FIELD(max_tx_gain_linear), false},
    {"max_tx_pow=", FIELD(max_tx_pow), false},
    {"max_tx_pow_linear=", FIELD(max_tx_pow_linear), false},
    {"rxp_offset=", FIELD(rxp_offset), false},
    {"rf_cal=", FIELD(rf_cal), false},
};

const char kCalKey[] = "rf_cal_table=";
// The count follows the array in the record, but the error text below and the argument list of
// device_param_show_text are written out for nine words and must be changed along with it.
constexpr size_t kCalWords = sizeof(Kesa_device_param_t::rf_cal_table) / sizeof(uint32_t);

// The calibration words stand after the key, which begins its line: nine hexadecimal words
// separated by commas.
DeviceParamLine read_cal_table(Kesa_device_param_t* p, const char* line, std::string* why) {
    if (strncmp(line, kCalKey, strlen(kCalKey)) != 0) {
        *why = "rf_cal_table= must begin its line";
        return DEVICE_PARAM_LINE_BAD;
    }
    // The words are collected here and copied to the record only after the last one is good, so an
    // error in the fifth word does not leave a half-changed table.
    uint32_t words[kCalWords];
    const char* s = line + strlen(kCalKey);
    for (size_t i = 0; i < kCalWords; i++) {
        char* end = nullptr;
        while (*s == ' ' || *s == '\t')
            s++;
        // A signed word skips the conversion and leaves end null, which the next test refuses.
        // errno is not needed: on overflow strtoull returns its largest value, which fails the
        // 32-bit limit.
        unsigned long long v = (*s == '-' || *s == '+') ? 0 : strtoull(s, &end, 16);
        // A comma is demanded after the first eight words only. What follows the ninth is not
        // checked, which admits the closing comma that device_param_file_text writes.
        if (end == nullptr || end == s || v > 0xFFFFFFFFull || (i + 1 < kCalWords && *end != ',')) {
            *why = "rf_cal_table= needs 9 hexadecimal words separated by ','";
            return DEVICE_PARAM_LINE_BAD;
        }
        words[i] = static_cast<uint32_t>(v);
        // Steps over the comma. After the last word s may point just past the terminator, but the
        // loop ends before it is read again.
        s = end + 1;
    }
    memcpy(p->rf_cal_table, words, sizeof(words));
    return DEVICE_PARAM_LINE_TAKEN;
}

// Each format holds one conversion for a 32-bit value. Where it is %d, a stored 4294967295 is
// written as -1, which read_number turns back into the same bits.
struct FileLine {
    const char* format;
    size_t offset;
};

// The file's lines in their order (the calibration words follow them).
const FileLine kFileLines[] = {
    {"head=0x%08x\n", FIELD(head)},
    {"ver=0x%x\n", FIELD(ver)},
    {"gw_id=%x\n", FIELD(gw_id)},
    {"ch_index=%d\n", FIELD(ch_index)},
    {"num_ch=%d\n", FIELD(num_ch)},
    {"num_fr=%d\n", FIELD(num_fr)},
    {"num_sf=%d\n", FIELD(num_sf)},
    {"relay_sf=%d\n", FIELD(relay_sf)},
    {"relay_sps=%d\n", FIELD(relay_sps_sf)},
    {"size_pre=%d\n", FIELD(size_pre)},
    {"rf_band=%d\n", FIELD(rf_band)},
    {"equip_id=0x%08x\n", FIELD(equipment_id)},
    {"meter=%d\n", FIELD(num_meter)},
    {"sps_period=%d\n", FIELD(sps_period)},
    {"tl_period=%d\n", FIELD(tl_period)},
    {"rpt_timeout=%d\n", FIELD(rpt_timeout)},
    {"rpt_interval=%d\n", FIELD(rpt_interval)},
    {"auto_sync=%d\n", FIELD(auto_sync)},
    {"gw_first=%d\n", FIELD(gw_first)},
    {"tier=%d\n", FIELD(tier)},
    {"relay_target=0x%x\n", FIELD(relay_target)},
    {"relay_master=%d\n", FIELD(relay_master)},
    {"mode=%d\n", FIELD(service_mode)},
    {"mon_svc_id=%x\n", FIELD(mon_svc_id)},
    {"force_ond=%d\n", FIELD(force_ond)},
    {"vatten=%d\n", FIELD(vatten)},
    {"ta=%d\n", FIELD(ta_offset)},
    {"max_tx_gain=%d\n", FIELD(max_tx_gain)},
    {"max_tx_gain_linear=%d\n", FIELD(max_tx_gain_linear)},
    {"max_tx_pow=%d\n", FIELD(max_tx_pow)},
    {"max_tx_pow_linear=%d\n", FIELD(max_tx_pow_linear)},
    {"rxp_offset=%d\n", FIELD(rxp_offset)},
    {"rf_cal=%d\n", FIELD(rf_cal)},
};

// Kept apart from FileKey because names and number bases differ: ver is decimal on the console and
// hexadecimal in the file, so a console value of 10 is saved as "ver=0xa". The keys have no "=",
// as they are compared as whole words.
struct ConsoleKey {
    const char* key;
    size_t offset;
    bool hex;
    bool zero_is_one;          // a period of 0 would never run: 0 is taken as 1
    const char* confirmation;  // given the stored value twice
};

// "spa" keys in the order compared; the linear transmit power's key is spelled as operators
// know it.
const ConsoleKey kConsoleKeys[] = {
    {"head", FIELD(head), true, false, "head = 0x%08x\n"},
    {"ver", FIELD(ver), false, false, "ver = %d\n"},
    {"gw_id", FIELD(gw_id), true, false, "gw_id = 0x%08x(%d)\n"},
    {"ch_index", FIELD(ch_index), false, false, "ch_index = %d\n"},
    {"num_ch", FIELD(num_ch), false, false, "num_car = %d\n"},
    {"num_fr", FIELD(num_fr), false, false, "num_fr = %d\n"},
    {"num_sf", FIELD(num_sf), false, false, "num_sf = %d\n"},
    {"relay_sf", FIELD(relay_sf), false, false, "relay_sf = %d\n"},
    {"relay_sps", FIELD(relay_sps_sf), false, false, "relay_sps = %d\n"},
    {"size_pre", FIELD(size_pre), false, false, "size_pre = %d\n"},
    {"band", FIELD(rf_band), false, false, "band = %d\n"},
    {"equip_id", FIELD(equipment_id), true, false, "equip_id = 0x%08x\n"},
    {"meter", FIELD(num_meter), false, false, "meter=%d\n"},
    {"sps_period", FIELD(sps_period), false, false, "sps_period=%d\n"},
    {"tl_period", FIELD(tl_period), false, true, "tl_period=%d\n"},
    {"rpt_timeout", FIELD(rpt_timeout), false, true, "rpt_timeout=%d\n"},
    {"rpt_interval", FIELD(rpt_interval), false, false, "rpt_interval=%d\n"},
    {"auto_sync", FIELD(auto_sync), false, false, "auto_sync=%d\n"},
    {"gw_first", FIELD(gw_first), false, false, "gw_first=%d\n"},
    {"tier", FIELD(tier), false, false, "tier=%d\n"},
    {"relay_target", FIELD(relay_target), true, false, "relay_target=0x%x\n"},
    {"relay_master", FIELD(relay_master), false, false, "relay_master=%d\n"},
    {"mode", FIELD(service_mode), false, false, "mode=%d\n"},
    {"mon_svc_id", FIELD(mon_svc_id), true, false, "mon_svc_id=0x%x\n"},
    {"force_ond", FIELD(force_ond), false, false, "force_ond=0x%d\n"},
    {"vatten", FIELD(vatten), false, false, "vatten=0x%d\n"},
    {"ta", FIELD(ta_offset), false, false, "ta=0x%d\n"},
    {"max_tx_gain", FIELD(max_tx_gain), false, false, "max_tx_gain=0x%d\n"},
    {"max_tx_gain_linear", FIELD(max_tx_gain_linear), false, false, "max_tx_gain_linear=0x%d\n"},
    {"max_tx_pow", FIELD(max_tx_pow), false, false, "max_tx_pow=0x%d\n"},
    {"max_tx_pow_liner", FIELD(max_tx_pow_linear), false, false, "max_tx_pow_linear=0x%d\n"},
    {"rf_cal", FIELD(rf_cal), false, false, "rf_cal=0x%d\n"},
};

// The formats of the tables above are the system's fixed texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string format_value(const char* format, uint32_t v) {
    // The longest table entry needs about 33 characters with an eleven-character number; snprintf
    // would cut a format that outgrows the buffer.
    char text[64];
    // The second v serves gw_id, whose confirmation shows both bases: 100 gives "gw_id =
    // 0x00000064(100)". printf functions ignore surplus arguments, so formats with one conversion
    // work unchanged.
    snprintf(text, sizeof(text), format, v, v);
    return text;
}
#pragma GCC diagnostic pop

}  // namespace

// Sets each scalar field the tables name but does not touch rf_cal_table, which keeps the words
// the caller's record already held. With rf_cal at 0 the listing shows the calibration as
// "invalid".
void device_param_set_factory(Kesa_device_param_t* p) {
    p->head = KESA_DEVICE_PARAM_HEAD;
    p->ver = KESA_DEVICE_PARAM_VER;
    p->gw_id = 100;
    p->ch_index = 10;
    p->num_ch = 1;
    p->num_fr = 900;
    p->num_sf = 10;
    p->relay_sf = 5;
    p->relay_sps_sf = 2;
    p->size_pre = 10;
    p->rf_band = 380;
    p->equipment_id = 1;
    p->num_meter = 0;
    p->sps_period = 900;
    p->tl_period = 2;
    p->rpt_timeout = 2;
    p->auto_sync = 0;
    p->tier = 0;
    p->service_mode = 1;
    p->rpt_interval = 0;
    p->mon_svc_id = 255;
    p->relay_target = 0;
    p->relay_master = 0;
    p->gw_first = 0;
    p->vatten = 0;
    p->force_ond = 0;
    p->ta_offset = 48;
    p->max_tx_gain = 57;
    p->max_tx_gain_linear = 62;
    p->max_tx_pow = 20;
    p->max_tx_pow_linear = 25;
    p->rxp_offset = -74;
    p->rf_cal = 0;
}

DeviceParamLine device_param_read_line(Kesa_device_param_t* p, const char* line, std::string* why) {
    // A caller that does not want the reason may pass null; the local string then takes it, so the
    // code below can write without a test.
    std::string ignored;
    if (why == nullptr)
        why = &ignored;
    // The order of the table decides, not the position in the line, and one call stores one value:
    // "num_fr=900 num_ch=1" sets num_ch to 1 and leaves num_fr alone, because num_ch is looked for
    // earlier.
    for (const FileKey& k : kFileKeys) {
        const char* at = strstr(line, k.key);
        if (at == nullptr)
            continue;
        uint32_t v = 0;
        if (!file_number(at + strlen(k.key), k.hex, &v)) {
            *why = std::string(k.key) + (k.hex ? " needs a hexadecimal value of 32 bits"
                                               : " needs a decimal value of 32 bits");
            return DEVICE_PARAM_LINE_BAD;
        }
        set_field(p, k.offset, v);
        return DEVICE_PARAM_LINE_TAKEN;
    }
    // Calibration lines get this far because "rf_cal=" does not occur in "rf_cal_table=", so no
    // scalar key claims them.
    if (strstr(line, kCalKey) != nullptr)
        return read_cal_table(p, line, why);
    return DEVICE_PARAM_LINE_NO_KEY;
}

std::string device_param_file_text(const Kesa_device_param_t& p) {
    std::string text;
    // Each of these formats ends in a newline, so the calibration key added next begins its own
    // line, as read_cal_table requires.
    for (const FileLine& l : kFileLines)
        text += format_value(l.format, get_field(p, l.offset));
    text += kCalKey;
    for (uint32_t w : p.rf_cal_table)
        text += format_value("0x%08x,", w);
    text += "\n";
    return text;
}

int device_param_show_text(const Kesa_device_param_t& p, char* buf, size_t size) {
    // The result is snprintf's: the length of the full text without its terminator, so a value of
    // size or more means that buf holds a cut text. The arguments must stay in the order of the
    // labels, where gw_id takes two and the band comes right after it.
    return snprintf(
        buf, size,
        "\n======== g_device        =============\n head        = 0x%08X\n ver         = 0x%X\n"
        " gw_id       = %d(0x%x)\n band        = %d\n ch_index    = %d\n num_ch      = %d\n"
        " num_fr      = %d\n num_sf      = %d\n relay_sf    = %d\n relay_sps   = %d\n"
        " size_pre    = %d\n equip_id    = 0x%x\n meter       = %d\n sps_period  = %d sec\n"
        " tl_period   = %d sec\n rpt_timeout = %d sec\n rpt_interval= %d sec\n"
        " auto_sync   = %d\n gw_first    = %d\n tier        = %d\n relay_target= 0x%x\n"
        " relay_master= %d\n mode        = %d\n mon_svc_id  = 0x%x\n force_ond   = %d\n"
        " vatten      = %d\n ta          = %d\n max_tx_gain = %d\n max_tx_gain_liner = %d\n"
        " max_tx_pow  = %d\n max_tx_pow_liner = %d\n rxp_offset  = %d\n rf_cal      = %s\n"
        " rf_cal_table=0x%x,0x%x,0x%x,0x%x,0x%x,0x%x,0x%x,0x%x,0x%x\n"
        "=======================================\n",
        static_cast<unsigned>(p.head), static_cast<unsigned>(p.ver), p.gw_id,
        static_cast<unsigned>(p.gw_id), p.rf_band, p.ch_index, p.num_ch, p.num_fr, p.num_sf,
        p.relay_sf, p.relay_sps_sf, p.size_pre, p.equipment_id, static_cast<int>(p.num_meter),
        static_cast<int>(p.sps_period), static_cast<int>(p.tl_period),
        static_cast<int>(p.rpt_timeout), static_cast<int>(p.rpt_interval),
        static_cast<int>(p.auto_sync), static_cast<int>(p.gw_first), static_cast<int>(p.tier),
        p.relay_target, static_cast<int>(p.relay_master), static_cast<int>(p.service_mode),
        p.mon_svc_id, static_cast<int>(p.force_ond), static_cast<int>(p.vatten), p.ta_offset,
        p.max_tx_gain, p.max_tx_gain_linear, p.max_tx_pow, p.max_tx_pow_linear, p.rxp_offset,
        p.rf_cal != 0 ? "valid" : "invalid", p.rf_cal_table[0], p.rf_cal_table[1],
        p.rf_cal_table[2], p.rf_cal_table[3], p.rf_cal_table[4], p.rf_cal_table[5],
        p.rf_cal_table[6], p.rf_cal_table[7], p.rf_cal_table[8]);
}

DeviceParamLine device_param_set(Kesa_device_param_t* p, const char* key, const char* value,
                                 std::string* confirmation) {
    // strcmp compares the whole key, so "max_tx_gain" cannot select "max_tx_gain_linear". For an
    // unknown key the confirmation is left untouched, and only the return value tells the caller.
    for (const ConsoleKey& k : kConsoleKeys) {
        if (strcmp(key, k.key) != 0)
            continue;
        uint32_t v = 0;
        if (!console_number(value, k.hex, &v)) {
            // The refusal also reports the value still in force, read from the unchanged record:
            // "meter 3x" with 0 stored ends in "kept meter=0".
            if (confirmation != nullptr)
                *confirmation = std::string(key) + " " + value + " is not a whole " +
                                (k.hex ? "hexadecimal" : "decimal") + " number of 32 bits, kept " +
                                format_value(k.confirmation, get_field(*p, k.offset));
            return DEVICE_PARAM_LINE_BAD;
        }
        // The replacement comes before both the store and the confirmation, so "tl_period 0"
        // stores 1 and answers "tl_period=1".
        if (k.zero_is_one && v == 0)
            v = 1;
        set_field(p, k.offset, v);
        if (confirmation != nullptr)
            *confirmation = format_value(k.confirmation, v);
        return DEVICE_PARAM_LINE_TAKEN;
    }
    return DEVICE_PARAM_LINE_NO_KEY;
}
