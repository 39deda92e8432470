/*
 * Holds what is planned for one slot: ACK entries, CQI acknowledgements and two chains of message
 * blocks. Blocks are appended while the slot is filled, Clear releases them before the next plan,
 * and Retire removes one RNTI in between without releasing a block.
 */
#include "slot_buffers.h"

#include <string.h>

#include <initializer_list>

#include "mac_print.h"
#include "mw_msg_block.h"

namespace {

// The first block becomes the head and later ones are linked behind the last, so a chain keeps the
// order of the calls.
void append(MwMsgBlock*& head, MwMsgBlock* mblk) {
    if (!mblk)
        return;
    if (!head)
        head = mblk;
    else
        head->SetLastCont(mblk);
}

// On the receive chain a block that has not reached SCH_STATE_RXI is logged as an error.
void log_chain(MwMsgBlock* head, bool is_rx) {
    for (MwMsgBlock* b = head; b; b = b->GetCont()) {
        const MacSchBuff* s = static_cast<const MacSchBuff*>(b->GetParam());
        if (!s)
            continue;
        if (is_rx && s->state != SCH_STATE_RXI) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR,
                     "Not Recv RxSCH_ind, (%d.%d)(%d.%d)(%d.%d)!=%08x\n", s->subfr, s->slot,
                     s->sptr_car, s->size_car, s->sptr_rb, s->size_rb,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)));
        } else {
            mw_print(MAC_PRINT_BLK, MW_MASK_DBG, "TxSCH Clear (%d.%d)(%d.%d)(%d.%d)!=%08x\n",
                     s->subfr, s->slot, s->sptr_car, s->size_car, s->sptr_rb, s->size_rb,
                     static_cast<unsigned>(reinterpret_cast<uintptr_t>(b)));
        }
    }
}

}  // namespace

MacTxRxBuff::MacTxRxBuff()
    : num_rxsch(0),
      num_txsch(0),
      tx_link_type(link_type_none),
      rx_link_type(link_type_none),
      rx_sr_mblk(nullptr),
      tx_mblk(nullptr),
      rx_mblk(nullptr),
      num_cqi_ack(0) {
    memset(txAck, 0, sizeof(txAck));
    memset(rxAck, 0, sizeof(rxAck));
    memset(rx_cch_mblk, 0, sizeof(rx_cch_mblk));
    memset(tx_cch_mblk, 0, sizeof(tx_cch_mblk));
    memset(rsvd, 0, sizeof(rsvd));
    memset(cqi_ack, 0, sizeof(cqi_ack));
}

MacTxRxBuff::~MacTxRxBuff() {
    // With 0 channels the ACK entries are left alone, but the chains are still released.
    Clear(0);
}

void MacTxRxBuff::TxBuffPut(MwMsgBlock* mblk) {
    append(tx_mblk, mblk);
}

void MacTxRxBuff::RxBuffPut(MwMsgBlock* mblk) {
    append(rx_mblk, mblk);
}

void MacTxRxBuff::Clear(int num_ch) {
    num_cqi_ack = 0;
    // Two entries per channel, held within 0 to 12: 3 channels clear entries 0 to 5, and 6
    // channels clear them all.
    int n = 2 * num_ch;
    if (n < 0)
        n = 0;
    if (n > MAC_MAX_ACK_BUFF)
        n = MAC_MAX_ACK_BUFF;
    for (int i = 0; i < n; ++i) {
        txAck[i].isEnable = 0;
        txAck[i].rnti = 0;
        rxAck[i].isEnable = 0;
        rxAck[i].rnti = 0;
    }
    if (rx_mblk) {
        // The log reads the blocks' parameter areas, so it must run before the release.
        log_chain(rx_mblk, true);
        rx_mblk->Release();
        rx_mblk = nullptr;
    }
    if (tx_mblk) {
        log_chain(tx_mblk, false);
        tx_mblk->Release();
        tx_mblk = nullptr;
    }
    if (rx_sr_mblk) {
        rx_sr_mblk->Release();
        rx_sr_mblk = nullptr;
    }
    num_rxsch = 0;
    num_txsch = 0;
    tx_link_type = link_type_none;
    rx_link_type = link_type_none;
}

int MacTxRxBuff::Retire(uint16_t rnti) {
    int n = 0;
    for (int i = 0; i < MAC_MAX_ACK_BUFF; ++i) {
        for (MacAckBuff* e : {&txAck[i], &rxAck[i]}) {
            if (e->isEnable && e->rnti == rnti) {
                e->isEnable = 0;
                e->rnti = 0;
                n++;
            }
        }
    }
    int kept = 0;
    // Keeps the loop inside the array even if the count is larger.
    const int acks = num_cqi_ack < MAC_MAX_CQI_ACK ? num_cqi_ack : MAC_MAX_CQI_ACK;
    for (int i = 0; i < acks; ++i) {
        if (cqi_ack[i].dev_id == rnti) {
            n++;
            continue;
        }
        // Closes the gaps and keeps the order: with entries for RNTIs 5, 7, 5, retiring 5 leaves 7
        // in front and a count of 1.
        cqi_ack[kept++] = cqi_ack[i];
    }
    num_cqi_ack = static_cast<uint8_t>(kept);
    for (MwMsgBlock* b = rx_mblk; b; b = b->GetCont()) {
        MacSchBuff* s = static_cast<MacSchBuff*>(b->GetParam());
        // The size is tested before any field is read, as a smaller parameter area cannot hold a
        // MacSchBuff.
        if (!s || b->GetParamSize() < static_cast<int32_t>(sizeof(MacSchBuff)) || s->rnti != rnti ||
            s->state == SCH_STATE_RXI || (s->type != SCH_ON_DEMAND && s->type != SCH_SPS))
            continue;
        // The block now counts as indicated, so a second Retire passes over it and Clear does not
        // report it as missed.
        s->state = SCH_STATE_RXI;
        n++;
    }
    return n;
}
