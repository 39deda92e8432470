// The MAC's side of RLC: the downlink-data notification that queues a device.
#include "gateway_mac.h"
#include "mac_print.h"
#include "mw_print.h"

// Takes over the block: RlcMacPduNotiReqProc releases it on each of its paths, and an unknown
// message is released here.
int GatewayMac::RlcMacHandler(MwMsgBlock* mblk) {
    if (!mblk)
        return -1;
    if (mblk->GetMsgID() == RLC_MAC_PDU_NOTI_REQ)
        return RlcMacPduNotiReqProc(mblk);
    mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "RlcMacHandler Unknown Msg Type, type=%08x\n",
             mblk->GetMsgID());
    mblk->Release();
    return -1;
}

int GatewayMac::RlcMacPduNotiReqProc(MwMsgBlock* mblk) {
    const rlc_mac_pdu_noti_req_t* req = RecordOf<rlc_mac_pdu_noti_req_t>(mblk);
    if (!req) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] no parameter record\n", __func__);
        mblk->Release();
        return -1;
    }
    // Copied out because req points into the block, which is released before the failure log still
    // needs the rnti.
    const uint16_t rnti = req->rnti;
    const uint32_t pdu_leng = req->pdu_leng;
    MacContext* ctx = GetContext(rnti);
    // A device that is unknown or not yet past M4 is refused with -1, and its notification is
    // dropped, not kept for later.
    if (ctx && ctx->master && ctx->master->state > MAC_STATE_M4) {
        mw_print(MAC_PRINT_BLK, MAC_MASK_NOT, "<- RLC_MAC_PDU_NOTI r=%03x e=%x len=%d\n", rnti,
                 RrcEquipment(rnti), static_cast<int>(pdu_leng));
        const int queued = AppendScheduling(MAC_SCH_DL, rnti, static_cast<int32_t>(pdu_leng));
        mblk->Release();
        // Tested after the release, so the block is given back whether or not the device was
        // queued.
        if (queued < 0) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] rnti=%03x not queued\n", __func__, rnti);
            return -1;
        }
        return 0;
    }
    mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "<- RLC_MAC_PDU_NOTI_REQ Unknown Rnti Or State<M5");
    mblk->Release();
    return -1;
}
