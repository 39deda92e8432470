// Print masks and the line writers every layer logs through.
//
// A line belongs to a print block (one per layer) and carries a category mask. The block's print
// mask decides whether it is written; the dump mask decides whether a buffer handed with the line
// is also written as a hex dump. Written text goes to standard output, the daily log file and the
// DDC log ring (see mw_hooks.h).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "mw_build.h"

// Common category bits (bits 0 to 11 of every block's masks). Bits 12 to 31 are named per block.
enum MwMaskBit : int32_t {
    MW_MASK_ERR = 0x001,
    MW_MASK_ABN = 0x002,
    MW_MASK_ESS = 0x004,
    MW_MASK_SGN = 0x008,
    MW_MASK_DBG = 0x010,
    MW_MASK_PRI = 0x020,
    MW_MASK_TMR = 0x040,
    MW_MASK_NOR = 0x080,
    MW_MASK_TST = 0x100,
    MW_MASK_PAR = 0x200,
    MW_MASK_CFG = 0x400,
    MW_MASK_TRF = 0x800,
};
#define MW_MASK_ALL (static_cast<int32_t>(0xFFFFFFFFu))

// Block numbers used by the system.
enum MwPrintBlock {
    MW_BLK_PHY = 0,
    MW_BLK_MAC = 1,
    MW_BLK_RLC = 2,
    MW_BLK_PDCP = 3,
    MW_BLK_RRC = 4,
    MW_BLK_DDC = 5,
    MW_BLK_APP = 7,
};

#if MW_IS_APP
#define MW_PRINT_BLK_NUM 16
#define MW_BLK_APP_OWN 12
#else
#define MW_PRINT_BLK_NUM 9
#endif

#define MW_COMMON_MASK_NUM 12
#define MW_USER_MASK_NUM 20
#define MW_PRINT_BUFF_SIZE 2048

struct MwPrintMaskBlk {
    uint8_t _used;
    uint8_t _rsvd;
    uint16_t _dmp_size;
    int32_t _pnt_mask;
    int32_t _dmp_mask;
    char _blk_name[4];
    char _user_mask_str[MW_USER_MASK_NUM][4];
};

// Writes the time text of a log line into buf (size bytes, zero-terminated, cut) and returns buf.
// The caller owns the buffer, so the text is safe whichever thread writes a line.
typedef const char* (*MwTimeStrCallback)(char* buf, size_t size);

class MwPrintMask {
public:
    static MwPrintMask* Instance();
    static void ReleaseInstance();

    static int EnableBlk(int blk, int32_t mask, const char* name);
    static int InitUserMaskStr(int blk, const char* name, int32_t mask, int count,
                               const char* const* names);
    static int AddUserMask(int blk, int32_t mask, const char* name);
    static void SetBlkMask(int blk, int on);
    static int SetPrintMask(int blk, const char* name, int on);
    static int SetDumpMask(int blk, const char* name, int on);
    static int SetDumpSize(int blk, int size);
    static void SetTimeStr(MwTimeStrCallback function);
    static int GetBlockIndex(const char* name);
    static int32_t GetPrintMask(int blk);
    static int32_t GetDumpMask(int blk);
    static int GetDumpSize(int blk);
    static uint32_t GetBlkMask();
    static const MwPrintMaskBlk* GetBlk(int blk);
    static void ShowPrintDumpMask();
    static void ShowCommonPrintMask();
    static int IsPrint(int blk, int32_t mask);
    static int IsDump(int blk, int32_t mask);

    // The name of the highest bit of bits (empty when that bit is unnamed) in block blk.
    static const char* BitName(int blk, int32_t bits);
    // The time text of a line: the installed function's, else "%02d:%06d" of the wall clock.
    static const char* TimeText(char* buf, size_t size);
    static MwTimeStrCallback GetTimeStr();

    virtual ~MwPrintMask() {}

private:
    MwPrintMask();
    MwPrintMask(const MwPrintMask&) = delete;
    MwPrintMask& operator=(const MwPrintMask&) = delete;
    static MwPrintMask* self();
    // 1 when block blk is on and its print or dump mask (which) shares a bit with mask.
    static int Shares(int blk, int32_t MwPrintMaskBlk::*which, int32_t mask);

    std::atomic<uint32_t> _blk_mask;  // bit b set: block b is on
    MwPrintMaskBlk _blk[MW_PRINT_BLK_NUM];
    std::atomic<MwTimeStrCallback> _timeStrCallback;  // installed while other threads print

    friend struct MwPrintMaskCommands;
};

// 1 when a line of mask would be written in block blk, else 0.
int is_print_enabled(int blk, int32_t mask);
inline int IsPrint(int blk, int32_t mask) {
    return MwPrintMask::IsPrint(blk, mask);
}

void mw_print(int blk, int32_t mask, const char* format, ...) __attribute__((format(printf, 3, 4)));
void mw_mix_print(int blk, int32_t mask, const char* format, const void* data, int size, ...)
    __attribute__((format(printf, 3, 6)));
void mw_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mw_mon_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mw_printf_no(const char* format, ...) __attribute__((format(printf, 1, 2)));
void mw_puts(const char* text);
// A thread that must never wait on the console or the log file (the PHY thread) hands what it
// prints to a divert of its own instead: every text this thread would write through mw_puts or
// mw_printf goes to divert, already formatted, and nothing here takes the print lock for it.
// nullptr: the thread writes as any other.
using MwPutsDivert = void (*)(const char* text);
void mw_puts_divert_thread(MwPutsDivert divert);
// The calling thread's divert (nullptr: none).
MwPutsDivert mw_puts_divert_of_thread();
// Writes text to the log file only (when file logging is on).
void MW_PUT_MON_DATA(const char* text);

// A titled dump of len bytes.
void hex_dump(const char* title, const void* data, int len);
// The block dump: line as title, size as the length shown, at most limit bytes.
void hex_dump(int blk, const char* line, int line_length, const void* data, int size, int limit);
void MwHexDump(const void* data, int len);
void MwHexDump(const char* title, const void* data, int len);

int mw_getch();
void mw_putch(int c);
