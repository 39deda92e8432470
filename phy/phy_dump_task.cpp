/*
 * Takes sample dumps from the receive side and prints them on a thread of its own. PHY_DumpRsp
 * checks a filled block, stamps its id and queues it on the single task instance; Service later
 * takes it out, prints it and releases it. A block has one owner at a time, and a path that
 * refuses it releases it.
 */
#include "phy_dump_task.h"

#include <string.h>

#include "mw_msg_block.h"
#include "phy_log.h"

PhyDumpTask* PhyDumpTask::Instance() {
    static PhyDumpTask* task = new PhyDumpTask();
    return task;
}

int PhyDumpTask::Create() {
    CreateThread("DMP", 65536, 46, -1);
    return 0;
}

int PhyDumpTask::Service() {
    // The PHY thread's lines first; each it hands over wakes this task.
    phy_log_drain();
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || mblk == nullptr)
        return -1;
    uint16_t id = mblk->GetMsgID();
    int n = mblk->Length() / 4;
    phy_print_blk(1, PHY_ABN, "Rx(%d)[0x%04x] CRC Fail Dump size=%d\n", id >> 12, id, n);
    phy_printf("\n=================\n");
    const uint8_t* p = mblk->rd_ptr();
    // The block holds 4-byte samples of two signed 16-bit values; memcpy reads them without
    // needing alignment, and a null read pointer prints no rows.
    for (int i = 0; p != nullptr && i < n; i++) {
        int16_t v[2];
        memcpy(v, p + 4 * i, sizeof(v));
        phy_printf("%4d %4d\n", v[0], v[1]);
    }
    phy_printf("=================\n\n");
    mblk->Release();
    return 0;
}

void PHY_DumpRsp(uintptr_t handle, int dump_option, int size) {
    MwMsgBlock* mblk = reinterpret_cast<MwMsgBlock*>(handle);
    if (mblk == nullptr) {
        phy_print(PHY_ERR, " [%s][%d]\n", "PHY_DumpRsp", __LINE__);
        return;
    }
    if (size <= 0) {
        phy_print(PHY_ERR, "%s] size=%d, mblk(%08x) Release\n", "PHY_DumpRsp", size,
                  static_cast<unsigned>(handle));
        mblk->Release();
        return;
    }
    if (mblk->wr_ptr(4 * size) != 0) {
        phy_print(PHY_ERR, "%s] size=%d does not fit, mblk(%08x) Release\n", "PHY_DumpRsp", size,
                  static_cast<unsigned>(handle));
        mblk->Release();
        return;
    }
    phy_print(PHY_ABN, "PHY_MAC_DUMP_RSP\n");
    mblk->SetMsgID(static_cast<uint32_t>(dump_option));
    // After a failed Put the block still belongs here and must be released; after a successful one
    // Service releases it.
    if (PhyDumpTask::Instance()->Put(mblk) < 0)
        mblk->Release();
}
