// Console commands of the print masks: "abm", "apm", "adm", "apdm" and "sds".
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "mw_number.h"
#include "mw_print.h"
#include "mw_print_fields.h"
#include "mw_shell.h"

namespace {

// Together with kNameSize this makes a NameList a little over 2 KB, and masks keeps two of them on
// the stack.
const int kMaxNames = 32;
const int kNameSize = 64;

struct NameList {
    int count = 0;
    char name[kMaxNames][kNameSize];
};

// Upper-cases text and splits it at "/" (at most 32 names, each cut to cut characters).
void split_names(const char* text, size_t cut, NameList& list) {
    list.count = 0;
    const char* p = text;
    // The first pass stores a name even for empty text, so name[0] can be read after a split. With
    // cut 3, "phys/mac" gives "PHY" and "MAC"; "a//b" gives an empty name in the middle.
    while (list.count < kMaxNames) {
        const char* end = strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        size_t keep = len < cut ? len : cut;
        // Leaves room for the terminator whatever cut the caller passes.
        if (keep > kNameSize - 1)
            keep = kNameSize - 1;
        char* dst = list.name[list.count++];
        for (size_t i = 0; i < keep; i++) {
            char c = p[i];
            dst[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        dst[keep] = '\0';
        if (!end)
            break;
        p = end + 1;
    }
}

// The switch a mask command sets, read whole as a decimal integer (below 1 off, else on); a
// word that is no number, or a number an int does not hold, is refused with the command's line
// rather than read as 0 or cut to an int: false then.
bool value_of(const char* cmd, const char* text, int* value) {
    long long v = 0;
    if (!mw_cmd_number(cmd, "value", text, 10, INT_MIN, INT_MAX, &v))
        return false;
    *value = static_cast<int>(v);
    return true;
}

// Values are single bits, so apdm passes both as 3 and masks tests each one separately.
enum Which { PRINT = 1, DUMP = 2 };

// The start every mask command shares: no argument shows the mask table, any count other than
// the wanted one is refused. True when the command goes on.
bool arguments_fit(int argc, int wanted) {
    if (argc == 0) {
        MwPrintMask::ShowPrintDumpMask();
        return false;
    }
    if (argc != wanted) {
        mw_printf("Command Error, (argc != %d)\n", wanted);
        return false;
    }
    return true;
}

}  // namespace

// MwPrintMask names this struct as a friend, which lets the commands write _blk and _blk_mask
// directly.
struct MwPrintMaskCommands {
    static void abm(void*, int argc, char** argv);
    static void masks(const char* cmd, int which, int argc, char** argv);
    static void apm(void*, int argc, char** argv) { masks("apm", PRINT, argc, argv); }
    static void adm(void*, int argc, char** argv) { masks("adm", DUMP, argc, argv); }
    static void apdm(void*, int argc, char** argv) { masks("apdm", PRINT | DUMP, argc, argv); }
    static void sds(void*, int argc, char** argv);
};

void MwPrintMaskCommands::abm(void*, int argc, char** argv) {
    if (!arguments_fit(argc, 2))
        return;
    MwPrintMask* pm = MwPrintMask::Instance();
    int value = 0;
    if (!value_of("abm", argv[1], &value))
        return;
    // Only the first character is looked at, so any word that starts with X stands for all blocks.
    // The whole mask is replaced in one store, bits of unused blocks included.
    if (argv[0][0] == 'X' || argv[0][0] == 'x') {
        pm->_blk_mask = value < 1 ? 0u : 0xFFFFFFFFu;
        return;
    }
    NameList names;
    // Names are not cut to three characters here, so "PHYS" does not match a block named PHY,
    // while the mask commands cut it to "PHY" and do.
    split_names(argv[0], kNameSize - 1, names);
    // Goes through the blocks and not the names, so when several blocks share a name all of them
    // are switched.
    for (int b = 0; b < MW_PRINT_BLK_NUM; b++) {
        if (!mw_blk_used(pm->_blk[b]))
            continue;
        char name[4];
        mw_name_load(name, pm->_blk[b]._blk_name);
        for (int i = 0; i < names.count; i++) {
            if (strcmp(name, names.name[i]) == 0) {
                MwPrintMask::SetBlkMask(b, value >= 1);
                break;
            }
        }
    }
    mw_printf(" SetBlkMask Success -> %s %s\n", names.name[0], argv[1]);
}

void MwPrintMaskCommands::masks(const char* cmd, int which, int argc, char** argv) {
    if (!arguments_fit(argc, 3))
        return;
    MwPrintMask* pm = MwPrintMask::Instance();
    int value = 0;
    if (!value_of(cmd, argv[2], &value))
        return;
    NameList blocks, masks;
    split_names(argv[0], 3, blocks);
    split_names(argv[1], 3, masks);

    // The blocks are collected before any mask changes, so one named twice is handled once.
    bool selected[MW_PRINT_BLK_NUM] = {};
    if (strcmp(blocks.name[0], "X") == 0) {
        for (int b = 0; b < MW_PRINT_BLK_NUM; b++)
            selected[b] = mw_blk_used(pm->_blk[b]);
    } else {
        for (int i = 0; i < blocks.count; i++) {
            int b = MwPrintMask::GetBlockIndex(blocks.name[i]);
            // An unknown block is reported and skipped; the others in the list are still changed.
            if (b < 0) {
                mw_printf(" [%s][%d]\n", "t_apdm", 820);
                continue;
            }
            selected[b] = true;
        }
    }
    for (int b = 0; b < MW_PRINT_BLK_NUM; b++) {
        if (!selected[b])
            continue;
        // X as the first mask name replaces the whole mask with 0 or all 32 bits, and further mask
        // names are ignored.
        if (strcmp(masks.name[0], "X") == 0) {
            int32_t all = value < 1 ? 0 : MW_MASK_ALL;
            if (which & PRINT)
                mw_field_store(pm->_blk[b]._pnt_mask, all);
            if (which & DUMP)
                mw_field_store(pm->_blk[b]._dmp_mask, all);
            continue;
        }
        // Each name changes its own bit and leaves the rest of the mask alone. A name the block
        // does not know changes nothing, as the -1 returned for it is not looked at.
        for (int i = 0; i < masks.count; i++) {
            if (which & PRINT)
                MwPrintMask::SetPrintMask(b, masks.name[i], value >= 1);
            if (which & DUMP)
                MwPrintMask::SetDumpMask(b, masks.name[i], value >= 1);
        }
    }
    mw_printf(" SetDumpMask Success -> %s %s %s\n", blocks.name[0], masks.name[0], argv[2]);
}

void MwPrintMaskCommands::sds(void*, int argc, char** argv) {
    if (!arguments_fit(argc, 2)) {
        if (argc != 0)
            mw_printf("usage: sds BLOCKS SIZE (two words after sds, e.g. sds X 256)\n");
        return;
    }
    MwPrintMask* pm = MwPrintMask::Instance();
    // Read whole, then held to 0..65535.
    const char* word = argv[1];
    // The word is measured up to a line end, so a trailing CR or LF does not make the number
    // invalid.
    const size_t len = strcspn(word, "\r\n");
    long long size = 0;
    // The full range of long long is accepted so that an outsized number is clamped below and not
    // refused: 70000 is stored as 65535 and -5 as 0.
    if (!mw_whole_number(word, len, 10, LLONG_MIN, LLONG_MAX, &size)) {
        mw_printf("sds] %ssize=%.*s is not a decimal number, nothing done\n", MwShell::LineSource(),
                  len < 24 ? static_cast<int>(len) : 24, word);
        return;
    }
    if (size < 0)
        size = 0;
    if (size > 65535)
        size = 65535;
    NameList blocks;
    split_names(argv[0], 3, blocks);
    // X sets the size in all blocks, used or not, unlike the mask commands, which select used
    // blocks only.
    if (strcmp(blocks.name[0], "X") == 0) {
        for (int b = 0; b < MW_PRINT_BLK_NUM; b++)
            mw_field_store(pm->_blk[b]._dmp_size, static_cast<uint16_t>(size));
    } else {
        for (int i = 0; i < blocks.count; i++) {
            int b = MwPrintMask::GetBlockIndex(blocks.name[i]);
            if (b < 0) {
                mw_printf(" [%s][%d]\n", "t_sds_cmd", 935);
                continue;
            }
            // Needs no check for a block in use, because GetBlockIndex finds only those.
            mw_field_store(pm->_blk[b]._dmp_size, static_cast<uint16_t>(size));
        }
    }
    mw_printf(" SetDumpSize Success -> %s %s", blocks.name[0], argv[1]);
}

void mw_print_register_commands() {
    MwShell* shell = MwShell::Instance();
    // Without a shell the commands are left out, and the masks still work through the static
    // methods.
    if (!shell)
        return;
    // The handlers are static and ignore their first parameter, so no object is passed.
    shell->SetCommand(nullptr, MwPrintMaskCommands::abm, 0, "abm", "Show Block Mask");
    shell->SetCommand(nullptr, MwPrintMaskCommands::apm, 0, "apm", "Show Print Mask");
    shell->SetCommand(nullptr, MwPrintMaskCommands::adm, 0, "adm", "Show  dump Mask");
    shell->SetCommand(nullptr, MwPrintMaskCommands::apdm, 0, "apdm", "Show Print Dump Mask");
    shell->SetCommand(nullptr, MwPrintMaskCommands::sds, 0, "sds", "Set Dump Size");
}
