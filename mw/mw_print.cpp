// Print masks and the masked line writers.
#include "mw_print.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <atomic>
#include <new>

#include "mw_alloc.h"
#include "mw_hooks.h"
#include "mw_mutex.h"
#include "mw_print_fields.h"
#include "mw_time.h"

// Called by Instance once it has made a new instance.
void mw_print_register_commands();

namespace {

// The index is the bit number: entry 4, "DBG", names bit 4, which is MW_MASK_DBG (0x010).
const char* const kCommonName[MW_COMMON_MASK_NUM] = {"ERR", "ABN", "ESS", "SGN", "DBG", "PRI",
                                                     "TMR", "NOR", "TST", "PAR", "CFG", "TRF"};

// Stored with release after construction and loaded with acquire, so a thread that sees the
// pointer also sees the finished object and needs no lock.
std::atomic<MwPrintMask*> g_print_mask{nullptr};
thread_local MwPutsDivert t_puts_divert = nullptr;

// A function-local static is built on first use, so the mutex is ready even when a static
// initializer elsewhere asks for the instance.
MwMutex& instance_mutex() {
    static MwMutex m;
    return m;
}

bool valid_blk(int blk) {
    return blk >= 0 && blk < MW_PRINT_BLK_NUM;
}

// Copies at most 3 characters of src into a 4-character name.
void copy_name(char* dst, const char* src, bool upper) {
    // Zero-filled, and the loop stops at 3 characters, so the last byte stays a terminator. A null
    // src stores an empty name.
    char name[4] = {};
    for (int i = 0; src && i < 3 && src[i]; i++) {
        char c = src[i];
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        name[i] = c;
    }
    mw_name_store(dst, name);
}

// Bits 0x14 give 4, and 0 gives -1, which BitName turns into an empty name.
int highest_bit(uint32_t bits) {
    for (int b = 31; b >= 0; b--) {
        if (bits & (1u << b))
            return b;
    }
    return -1;
}

// Formats the prefix and the caller's text into buf (MW_PRINT_BUFF_SIZE); returns the length
// written (cut at MW_PRINT_BUFF_SIZE - 1).
int format_line(char* buf, int blk, int32_t bits, const char* format, va_list ap) {
    char time_text[64];
    MwPrintMask::TimeText(time_text, sizeof(time_text));
    const MwPrintMaskBlk* b = MwPrintMask::GetBlk(blk);
    char blk_name[4];
    char bit_name[4];
    int n = snprintf(buf, MW_PRINT_BUFF_SIZE, "[%s][%3s][%3s] ", time_text,
                     mw_name_load(blk_name, b->_blk_name),
                     mw_name_load(bit_name, MwPrintMask::BitName(blk, bits)));
    // snprintf returns the length the full text would have had, which can exceed the buffer.
    // Capping n keeps buf + n inside it and leaves at least one byte for the terminator in the
    // next call.
    if (n < 0)
        n = 0;
    if (n >= MW_PRINT_BUFF_SIZE)
        n = MW_PRINT_BUFF_SIZE - 1;
    if (format) {
        int m = vsnprintf(buf + n, MW_PRINT_BUFF_SIZE - n, format, ap);
        if (m > 0)
            n += m;
    }
    // vsnprintf counts text it had to cut as well, so the sum is capped again to give the length
    // really held in buf.
    if (n >= MW_PRINT_BUFF_SIZE)
        n = MW_PRINT_BUFF_SIZE - 1;
    return n;
}

// The high digit comes first: 0x3F is written as "3F".
void put_hex(char* out, size_t& pos, uint8_t v) {
    static const char kHex[] = "0123456789ABCDEF";
    out[pos++] = kHex[v >> 4];
    out[pos++] = kHex[v & 0xF];
}

// Appends count bytes as hex: a space after every 4th byte and `wrap` after every 16th, both
// only when another byte follows. out must hold 3 * count + strlen(wrap) * (count / 16) bytes.
void append_hex(char* out, size_t& pos, const uint8_t* data, int count, const char* wrap) {
    size_t wrap_len = strlen(wrap);
    for (int i = 0; i < count; i++) {
        put_hex(out, pos, data[i]);
        // With 17 bytes, the 16th is followed by a space and then wrap before the 17th is written;
        // with 16 bytes, nothing follows the last one.
        if (i + 1 < count) {
            if ((i + 1) % 4 == 0)
                out[pos++] = ' ';
            if ((i + 1) % 16 == 0) {
                memcpy(out + pos, wrap, wrap_len);
                pos += wrap_len;
            }
        }
    }
}

// Three bytes per data byte cover the digits, the spaces and the wraps: 16 data bytes take 32
// digits, at most 4 spaces and a wrap of 4 or 5 characters, 41 at most against 48. The 128 leaves
// room for the fixed header text, the last newline and the terminator. A text of 10 and a count of
// 32 give 234, rounded up to 236.
size_t dump_buffer_size(size_t text_len, int count) {
    size_t size = text_len + 3 * static_cast<size_t>(count) + 128;
    return (size / 4 + 1) * 4;
}

}  // namespace

// At the start only block 0 is switched on, and its masks are still zero, so nothing passes until
// a block is given a mask. The dump size of 32 holds for a block until it is changed.
MwPrintMask::MwPrintMask() : _blk_mask(1), _timeStrCallback(nullptr) {
    memset(_blk, 0, sizeof(_blk));
    for (int i = 0; i < MW_PRINT_BLK_NUM; i++)
        _blk[i]._dmp_size = 32;
}

MwPrintMask* MwPrintMask::self() {
    MwPrintMask* p = g_print_mask.load(std::memory_order_acquire);
    return p ? p : Instance();
}

MwPrintMask* MwPrintMask::Instance() {
    MwPrintMask* p = g_print_mask.load(std::memory_order_acquire);
    if (p)
        return p;
    bool created = false;
    {
        // The pointer is loaded again under the lock because another thread may have created the
        // instance between the first load and this point.
        MwLockGuard lock(instance_mutex());
        p = g_print_mask.load(std::memory_order_acquire);
        if (!p) {
            p = new (std::nothrow) MwPrintMask();
            if (!p)
                return nullptr;
            i_new(p, sizeof(*p), __FILE__, __func__, __LINE__);
            g_print_mask.store(p, std::memory_order_release);
            created = true;
        }
    }
    // Registration runs after the lock is released and the pointer is published, so a call to
    // self() made from it returns at the first load and does not wait for instance_mutex. Only the
    // thread that created the object gets here with created set.
    if (created)
        mw_print_register_commands();
    return p;
}

void MwPrintMask::ReleaseInstance() {
    MwLockGuard lock(instance_mutex());
    // The pointer is taken out before the object is deleted, so a later self() finds null and
    // builds a new instance with default masks.
    MwPrintMask* p = g_print_mask.exchange(nullptr);
    if (p) {
        i_delete(p, sizeof(*p), __func__, __LINE__);
        delete p;
    }
}

// Sets the print and dump masks to the same value and may be repeated on a block in use. It does
// not touch the block's switch in _blk_mask, so a block other than 0 also needs SetBlkMask before
// its lines appear.
int MwPrintMask::EnableBlk(int blk, int32_t mask, const char* name) {
    if (!valid_blk(blk))
        return -1;
    MwPrintMaskBlk& b = self()->_blk[blk];
    copy_name(b._blk_name, name, true);
    mw_field_store(b._pnt_mask, mask);
    mw_field_store(b._dmp_mask, mask);
    mw_blk_mark_used(b);
    return 0;
}

// Works only on a block not yet in use and returns -1 otherwise, so it has to come before
// EnableBlk for the same block. Unlike there, the names keep their case.
int MwPrintMask::InitUserMaskStr(int blk, const char* name, int32_t mask, int count,
                                 const char* const* names) {
    if (!valid_blk(blk))
        return -1;
    MwPrintMaskBlk& b = self()->_blk[blk];
    if (mw_blk_used(b))
        return -1;
    copy_name(b._blk_name, name, false);
    if (count > MW_USER_MASK_NUM)
        count = MW_USER_MASK_NUM;
    for (int i = 0; names && i < count; i++) {
        // Names fill the bits from the top down: names[0] goes to slot 19, which is bit 31, and
        // names[1] to slot 18, bit 30.
        copy_name(b._user_mask_str[MW_USER_MASK_NUM - 1 - i], names[i], false);
    }
    mw_field_store(b._pnt_mask, mask);
    mw_field_store(b._dmp_mask, mask);
    mw_blk_mark_used(b);
    return 0;
}

// Names one bit of a block that is already in use. When mask has several bits from 12 up, the
// lowest gets the name: 0x6000 names bit 13. A mask with none of them names bit 12.
int MwPrintMask::AddUserMask(int blk, int32_t mask, const char* name) {
    if (!valid_blk(blk))
        return -1;
    MwPrintMaskBlk& b = self()->_blk[blk];
    if (!mw_blk_used(b))
        return -1;
    int bit = 12;
    for (int i = 12; i < 32; i++) {
        if (static_cast<uint32_t>(mask) & (1u << i)) {
            bit = i;
            break;
        }
    }
    copy_name(b._user_mask_str[bit - 12], name, false);
    return 0;
}

void MwPrintMask::SetBlkMask(int blk, int on) {
    // The bound is the width of _blk_mask and not the number of blocks, since a wider shift would
    // be undefined. The changes are atomic read-modify-writes, so two threads switching different
    // blocks do not lose each other's bit.
    if (blk < 0 || blk > 31)
        return;
    MwPrintMask* p = self();
    if (on)
        p->_blk_mask |= 1u << blk;
    else
        p->_blk_mask &= ~(1u << blk);
}

namespace {
// The bit that name stands for in block b: its own names from bit 31 down, then the common ones.
int find_bit(const MwPrintMaskBlk& b, const char* name) {
    // An empty name has to be refused here, because it would equal the first unnamed slot in the
    // search below.
    if (!name || !name[0])
        return -1;
    char own[4];
    // A block's own names are searched first, so one that equals a common name hides it in that
    // block.
    for (int bit = 31; bit >= 12; bit--) {
        if (strcmp(mw_name_load(own, b._user_mask_str[bit - 12]), name) == 0)
            return bit;
    }
    for (int bit = 0; bit < MW_COMMON_MASK_NUM; bit++) {
        if (strcmp(kCommonName[bit], name) == 0)
            return bit;
    }
    return -1;
}

void change_bit(int32_t& mask, int bit, int on) {
    // The shift is done on an unsigned value because bit 31 does not fit a signed one.
    const int32_t m = static_cast<int32_t>(1u << bit);
    if (on)
        mw_field_set_bits(mask, m);
    else
        mw_field_clear_bits(mask, m);
}

// Sets or clears, in the print or dump mask (mask) of block blk, the bit that name stands for.
int change_named_bit(MwPrintMaskBlk* blocks, int blk, int32_t MwPrintMaskBlk::*mask,
                     const char* name, int on) {
    if (!valid_blk(blk))
        return -1;
    MwPrintMaskBlk& b = blocks[blk];
    int bit = find_bit(b, name);
    if (bit < 0)
        return -1;
    // mask is a pointer to member, which lets one function serve both _pnt_mask and _dmp_mask.
    change_bit(b.*mask, bit, on);
    return 0;
}
}  // namespace

int MwPrintMask::SetPrintMask(int blk, const char* name, int on) {
    return change_named_bit(self()->_blk, blk, &MwPrintMaskBlk::_pnt_mask, name, on);
}

int MwPrintMask::SetDumpMask(int blk, const char* name, int on) {
    return change_named_bit(self()->_blk, blk, &MwPrintMaskBlk::_dmp_mask, name, on);
}

// The field holds 16 bits and the return value is what was stored: 70000 gives 4464. -1 means the
// block number is out of range or the block is not in use.
int MwPrintMask::SetDumpSize(int blk, int size) {
    if (!valid_blk(blk))
        return -1;
    MwPrintMaskBlk& b = self()->_blk[blk];
    if (!mw_blk_used(b))
        return -1;
    mw_field_store(b._dmp_size, static_cast<uint16_t>(size));
    return static_cast<uint16_t>(size);
}

void MwPrintMask::SetTimeStr(MwTimeStrCallback function) {
    self()->_timeStrCallback = function;
}
MwTimeStrCallback MwPrintMask::GetTimeStr() {
    return self()->_timeStrCallback;
}

// The comparison is exact and case-sensitive, and blocks not in use are skipped. When two blocks
// share a name, the lower number is returned.
int MwPrintMask::GetBlockIndex(const char* name) {
    if (!name)
        return -1;
    MwPrintMask* p = self();
    char own[4];
    for (int i = 0; i < MW_PRINT_BLK_NUM; i++) {
        if (mw_blk_used(p->_blk[i]) && strcmp(mw_name_load(own, p->_blk[i]._blk_name), name) == 0)
            return i;
    }
    return -1;
}

int32_t MwPrintMask::GetPrintMask(int blk) {
    // An invalid block reads as mask 0, which shares no bit with any line's mask.
    return valid_blk(blk) ? mw_field_load(self()->_blk[blk]._pnt_mask) : 0;
}
int32_t MwPrintMask::GetDumpMask(int blk) {
    return valid_blk(blk) ? mw_field_load(self()->_blk[blk]._dmp_mask) : 0;
}
int MwPrintMask::GetDumpSize(int blk) {
    return valid_blk(blk) ? mw_field_load(self()->_blk[blk]._dmp_size) : -1;
}
uint32_t MwPrintMask::GetBlkMask() {
    return self()->_blk_mask;
}
const MwPrintMaskBlk* MwPrintMask::GetBlk(int blk) {
    return valid_blk(blk) ? &self()->_blk[blk] : nullptr;
}

int MwPrintMask::Shares(int blk, int32_t MwPrintMaskBlk::*which, int32_t mask) {
    if (!valid_blk(blk))
        return 0;
    MwPrintMask* p = self();
    // The block switch comes before the masks: a block that is off writes nothing through
    // mw_print, whatever its masks hold, and keeps them for when it is switched on again.
    if (!(p->_blk_mask & (1u << blk)))
        return 0;
    return (mw_field_load(p->_blk[blk].*which) & mask) ? 1 : 0;
}

int MwPrintMask::IsPrint(int blk, int32_t mask) {
    return Shares(blk, &MwPrintMaskBlk::_pnt_mask, mask);
}

int MwPrintMask::IsDump(int blk, int32_t mask) {
    return Shares(blk, &MwPrintMaskBlk::_dmp_mask, mask);
}

int is_print_enabled(int blk, int32_t mask) {
    return MwPrintMask::IsPrint(blk, mask);
}

// The highest bit decides: bits 0x005 give bit 2, "ESS", while 0x1001 gives bit 12, the block's
// own slot 0. For an own name the result points into the block's table, so format_line copies it
// with mw_name_load before printing.
const char* MwPrintMask::BitName(int blk, int32_t bits) {
    int bit = highest_bit(static_cast<uint32_t>(bits));
    if (bit < 0 || !valid_blk(blk))
        return "";
    if (bit < MW_COMMON_MASK_NUM)
        return kCommonName[bit];
    return self()->_blk[blk]._user_mask_str[bit - 12];
}

const char* MwPrintMask::TimeText(char* buf, size_t size) {
    if (!buf || size == 0)
        return "";
    // Emptied first, so an installed function that writes nothing still leaves a valid string.
    // What the function returns is ignored; buf is used.
    buf[0] = '\0';
    MwTimeStrCallback fn = self()->_timeStrCallback;
    if (fn) {
        fn(buf, size);
        // Ends the text inside buf even if the installed function filled it to the last byte.
        buf[size - 1] = '\0';
        return buf;
    }
    MwTime t;
    t.GetTime();
#if MW_IS_APP
    snprintf(buf, size, "%02d:%02d:%02d:%06d", t.Hour(), t.Minute(), t.Second(), t.Microseconds());
#else
    snprintf(buf, size, "%02d:%06d", t.Second(), t.Microseconds());
#endif
    return buf;
}

void MwPrintMask::ShowCommonPrintMask() {
    mw_printf("\n common mask :");
    for (int bit = 0; bit < MW_COMMON_MASK_NUM; bit++)
        mw_printf(" %d=%s", bit, kCommonName[bit]);
    mw_printf("\n");
}

namespace {
const char kGreen[] = "\033[1;32m";
const char kRed[] = "\033[1;31m";
const char kReset[] = "\033[0m";

// Writes the name twice, coloured by the print mask before the slash and by the dump mask after
// it: green when the bit is set, red when not.
void show_bit(const MwPrintMaskBlk& b, int bit, const char* name) {
    mw_puts((static_cast<uint32_t>(mw_field_load(b._pnt_mask)) & (1u << bit)) ? kGreen : kRed);
    mw_printf("%3s/", name);
    mw_puts((static_cast<uint32_t>(mw_field_load(b._dmp_mask)) & (1u << bit)) ? kGreen : kRed);
    mw_printf("%3s ", name);
    mw_puts(kReset);
}
}  // namespace

void MwPrintMask::ShowPrintDumpMask() {
    MwPrintMask* p = self();
    mw_printf("\n================== Show Print&Dump Mask =================");
    mw_printf("\n[  BLK ][PNT/DMP PNT/DMP PNT/DMP PNT/DMP PNT/DMP PNT/DMP]");
    mw_printf("\n==size===================================================\n");
    for (int i = 0; i < MW_PRINT_BLK_NUM; i++) {
        const MwPrintMaskBlk& b = p->_blk[i];
        if (!mw_blk_used(b))
            continue;
        char name[4];
        mw_puts((p->_blk_mask & (1u << i)) ? kGreen : kRed);
        mw_printf("[%6s] ", mw_name_load(name, b._blk_name));
        mw_puts(kReset);
        for (int bit = 0; bit < MW_COMMON_MASK_NUM; bit++) {
            show_bit(b, bit, kCommonName[bit]);
            // Six common names fit a row, so after bit 5 a new row starts with the block's dump
            // size in the left column.
            if (bit == 5)
                mw_printf("\n %6d  ", mw_field_load(b._dmp_size));
        }
        mw_printf("\n         ");
        int shown = 0;
        // Own names are listed from bit 31 down, the order in which InitUserMaskStr fills them.
        for (int bit = 31; bit >= 12; bit--) {
            mw_name_load(name, b._user_mask_str[bit - 12]);
            if (!name[0])
                continue;
            show_bit(b, bit, name);
            // shown counts only the bits that have a name, so rows break after six printed
            // entries, not after six bit positions.
            if (++shown % 6 == 0)
                mw_printf("\n         ");
        }
        mw_printf("\n");
    }
    mw_printf("========================================================\n\n");
}

void mw_print(int blk, int32_t mask, const char* format, ...) {
    // Tested before anything is allocated or formatted, so a masked line costs only the mask
    // lookups.
    if (!MwPrintMask::IsPrint(blk, mask))
        return;
    char* buf = static_cast<char*>(d_malloc(MW_PRINT_BUFF_SIZE, 0, __func__, __LINE__));
    if (!buf)
        return;
    va_list ap;
    va_start(ap, format);
    // Only the bits that are also enabled are passed, so the tag names a category that let the
    // line through. With mask 0x011 and print mask 0x001 the line is tagged ERR, not DBG.
    format_line(buf, blk, mask & MwPrintMask::GetPrintMask(blk), format, ap);
    va_end(ap);
    mw_puts(buf);
    d_free(buf, MW_PRINT_BUFF_SIZE, 0, __func__, __LINE__);
}

// The values for format come after size, so data and size are passed even when there is nothing to
// dump.
void mw_mix_print(int blk, int32_t mask, const char* format, const void* data, int size, ...) {
    if (!valid_blk(blk) || !(MwPrintMask::GetBlkMask() & (1u << blk)))
        return;
    int32_t pnt_bits = mask & MwPrintMask::GetPrintMask(blk);
    int32_t dmp_bits = mask & MwPrintMask::GetDumpMask(blk);
    if (!pnt_bits && !dmp_bits)
        return;
    char* buf = static_cast<char*>(d_malloc(MW_PRINT_BUFF_SIZE, 0, __func__, __LINE__));
    if (!buf)
        return;
    // Without data there is nothing to dump, but the text is still written, even if only the dump
    // mask let the line through.
    bool dump = dmp_bits && data;
    va_list ap;
    va_start(ap, size);
    // The tag comes from the dump bits when a dump follows, else from the print bits, and from the
    // dump bits again if no print bit matched.
    int len = format_line(buf, blk, dump ? dmp_bits : (pnt_bits ? pnt_bits : dmp_bits), format, ap);
    va_end(ap);
    if (dump) {
        // The formatted line becomes the dump's title, so the text is written once, together with
        // the bytes.
        hex_dump(blk, buf, len, data, size, MwPrintMask::GetDumpSize(blk));
    } else {
#if MW_IS_APP
        // The newline goes into the same buffer and needs two free bytes with its terminator. A
        // line that fills the buffer is written without one.
        if (len < MW_PRINT_BUFF_SIZE - 1) {
            buf[len] = '\n';
            buf[len + 1] = '\0';
        }
        mw_puts(buf);
#else
        mw_puts(buf);
        mw_puts("\n");
#endif
    }
    d_free(buf, MW_PRINT_BUFF_SIZE, 0, __func__, __LINE__);
}

void hex_dump(int blk, const char* line, int line_length, const void* data, int size, int limit) {
    (void)blk;
    if (!line)
        line = "";
    if (line_length < 0)
        line_length = 0;
    size_t text_len = strnlen(line, static_cast<size_t>(line_length));
    if (limit < 0)
        limit = 0;
    // The dump is cut to limit while the header shows the full size: size 100 with limit 32 prints
    // len=100 and 32 bytes.
    int count = size < limit ? size : limit;
    if (count < 0 || !data)
        count = 0;
    // Sized by limit, which count cannot exceed.
    size_t buf_size = dump_buffer_size(text_len, limit);
    char* out = static_cast<char*>(d_malloc(buf_size, 0, __func__, __LINE__));
    if (!out)
        return;
    memcpy(out, line, text_len);
    size_t pos = text_len;
    pos += static_cast<size_t>(snprintf(out + pos, buf_size - pos, " :len=%d\n\t\t\t", size));
    append_hex(out, pos, static_cast<const uint8_t*>(data), count, "\n\t\t\t");
    out[pos++] = '\n';
    out[pos] = '\0';
    mw_puts(out);
    d_free(out, buf_size, 0, __func__, __LINE__);
}

void hex_dump(const char* title, const void* data, int len) {
    if (!title)
        title = "";
    // Null data is shown as a length of 0 with no bytes. Otherwise the dump covers all len bytes,
    // as no block's dump size applies here.
    if (len < 0 || !data)
        len = 0;
    size_t buf_size = dump_buffer_size(strlen(title), len);
    char* out = static_cast<char*>(d_malloc(buf_size, 0, __func__, __LINE__));
    if (!out)
        return;
    int n = snprintf(out, buf_size, "%s: ptr = %p, len = %d\n\t\t\t\t", title, data, len);
    size_t pos = n > 0 ? static_cast<size_t>(n) : 0;
    append_hex(out, pos, static_cast<const uint8_t*>(data), len, "\n\t\t\t\t");
    out[pos++] = '\n';
    out[pos] = '\0';
    mw_puts(out);
    d_free(out, buf_size, 0, __func__, __LINE__);
}

void MwHexDump(const void* data, int len) {
    hex_dump("", data, len);
}
void MwHexDump(const char* title, const void* data, int len) {
    hex_dump(title, data, len);
}

#if !MW_IS_APP
namespace {
MwMutex& print_mutex() {
    static MwMutex m;  // g_print_mutex
    return m;
}
}  // namespace
#endif

void mw_printf(const char* format, ...) {
    if (!format)
        return;
#if MW_IS_APP
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, sizeof(buf), format, ap);
    va_end(ap);
    mw_puts(buf);
#else
    // Checked before the lock is taken, so a diverted thread does not wait for a thread that is
    // printing. It formats on its own stack because the static buffer below belongs to the lock's
    // holder.
    if (t_puts_divert != nullptr) {
        char buf[MW_PRINT_BUFF_SIZE];
        va_list ap;
        va_start(ap, format);
        vsnprintf(buf, sizeof(buf), format, ap);
        va_end(ap);
        t_puts_divert(buf);
        return;
    }
    static char g_print_buff[MW_PRINT_BUFF_SIZE];
    // The lock is held until mw_puts returns, since the text lies in the shared static buffer and
    // another thread's line would overwrite it.
    MwLockGuard lock(print_mutex());
    va_list ap;
    va_start(ap, format);
    vsnprintf(g_print_buff, sizeof(g_print_buff), format, ap);
    va_end(ap);
    mw_puts(g_print_buff);
#endif
}

void mw_mon_print(const char* format, ...) {
    if (!format)
        return;
    // A heap buffer of its own lets this run without the print lock. When the allocation fails,
    // the line is dropped.
    char* buf = static_cast<char*>(d_malloc(MW_PRINT_BUFF_SIZE, 0, __func__, __LINE__));
    if (!buf)
        return;
    va_list ap;
    va_start(ap, format);
    vsnprintf(buf, MW_PRINT_BUFF_SIZE, format, ap);
    va_end(ap);
    mw_puts(buf);
    d_free(buf, MW_PRINT_BUFF_SIZE, 0, __func__, __LINE__);
}

void mw_printf_no(const char* format, ...) {
    (void)format;
}

// The divert is thread_local, so this changes the calling thread only and has to be called on the
// thread that is to be diverted.
void mw_puts_divert_thread(MwPutsDivert divert) {
    t_puts_divert = divert;
}

MwPutsDivert mw_puts_divert_of_thread() {
    return t_puts_divert;
}

void mw_puts(const char* text) {
    if (!text)
        return;
    // Diverted text goes to the divert alone and reaches neither standard output nor the log file
    // and ring.
    if (t_puts_divert != nullptr) {
        t_puts_divert(text);
        return;
    }
    fputs(text, stdout);
    // Flushed after each text, so it appears at once even when stdout is buffered.
    fflush(stdout);
#if !MW_IS_APP
    MW_PUT_MON_DATA(text);
    mw_log_ring_put(text, static_cast<int>(strlen(text)));
#endif
}

int mw_getch() {
    return getchar();
}
void mw_putch(int c) {
    putchar(c);
    fflush(stdout);
}
