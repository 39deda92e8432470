/*
 * Numbers downlink SDUs, hands them to RLC and tracks which SNs are still open. send_data_sdu
 * calls make_pdu, which writes the header, marks the SN in _unconfirmed and advances next_tx_sn.
 * Later move_window or give_back clears marks, and skip_confirmed slides _pvta up to the oldest
 * one left. send_data_sdu does not test the window, so a caller that needs flow control must ask
 * is_tx_window_open first.
 */
#include "pdcp_entity.h"

#include <string>

#include "mw_data_block.h"
#include "pdcp_ddc.h"
#include "pdcp_print.h"
#include "pdcp_rlc.h"
#include "pdcp_rnti_context.h"
#include "pdcp_task.h"
#include "rlc_types.h"

const char* get_rlc_mode(int32_t mode) {
    static const char* const names[] = {"none", "tm", "am", "um"};
    return mode >= 0 && mode < 4 ? names[mode] : "unknown";
}

const char* get_pdcp_entity_type(int32_t type) {
    static const char* const names[] = {"none", "srb", "drb_am", "drb_um"};
    return type >= 0 && type < 4 ? names[type] : "unknown";
}

uint32_t pdcp_headroom(const MwMsgBlock* mblk) {
    if (mblk == nullptr || mblk->GetDataBlock() == nullptr || mblk->rd_ptr() == nullptr)
        return 0;
    return static_cast<uint32_t>(mblk->rd_ptr() - mblk->GetDataBlock()->GetBuff());
}

uint16_t PdcpEntity::rnti() const {
    return rntiInstance != nullptr ? rntiInstance->rnti : 0;
}

uint8_t PdcpEntity::link() const {
    return rntiInstance != nullptr ? rntiInstance->link : 0;
}

void PdcpEntity::initStateVariables() {
    next_tx_sn = 0;
    _pvta = 0;
    for (uint32_t& w : _unconfirmed)
        w = 0;
    // 255 stands just before SN 0 on the circle, so the first PDU is at distance 1 and inside the
    // peer's window.
    _last_cnf_sn = 255;
    pdcp_print(PDCP_MASK_RES, "%s] r=0x%x l=%d lcid=%d mode=%s next_tx_sn=%d pvta=%d\n", __func__,
               rnti(), link(), _lc_id, get_rlc_mode(rlc_mode), static_cast<int>(next_tx_sn),
               static_cast<int>(_pvta));
}

int PdcpEntity::make_pdu(MwMsgBlock* mblk) {
    if (pdcp_headroom(mblk) < PDCP_HEADER_LEN) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d no headroom for the header\n", __func__, rnti(),
                   _lc_id);
        return -1;
    }
    pdcp_mix_print(PDCP_MASK_TXD, mblk->rd_ptr(), mblk->Length(),
                   "%s] snd r=0x%x lcid=%d PDCP_SN=%d", __func__, rnti(), _lc_id,
                   static_cast<int>(next_tx_sn));
    mblk->rd_push(PDCP_HEADER_LEN);
    mblk->rd_ptr()[0] = next_tx_sn;
    set_unconfirmed(next_tx_sn, true);
    next_tx_sn = static_cast<uint8_t>(next_tx_sn + 1);
    return PDCP_HEADER_LEN;
}

void PdcpEntity::send_data_sdu(MwMsgBlock* mblk) {
    auto* req = pdcp_record_of<ddc_pdcp_data_req_t>(mblk);
    if (req == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] lcid=%d without its record\n", __func__, _lc_id);
        mblk->Release(__func__, __LINE__);
        return;
    }
    const ddc_pdcp_data_req_t rec = *req;
    Pdcp* pdcp = Pdcp::Instance();
    if (make_pdu(mblk) < 0) {
        // make_pdu failed before numbering anything, so no SN is used up and the window is
        // unchanged.
        pdcp->m_ddcInterface->answer_data_req(mblk, RLC_REPORT_DISCONNECTED);
        return;
    }
    // The length is read after make_pdu, so it includes the header byte.
    pdcp->m_rlcInterface->snd_pdcp_rlc_pdu_req(
        mblk, rec.rnti, rec.link, _lc_id, static_cast<uint8_t>(rec.eb_id), rec.eb_sn,
        rec.report_msg_type, static_cast<uint16_t>(mblk->Length()), rec.svc_id, discard_timeout);
}

// Both bounds are needed because give-backs advance _pvta but not _last_cnf_sn. With _pvta 250,
// next_tx_sn 23 is at distance 29 and open, 24 is closed. With _last_cnf_sn 255, next_tx_sn 127 is
// still open but 128 is closed, however far _pvta has moved.
bool PdcpEntity::is_tx_window_open() const {
    return pdcp_sn_in_window(_pvta, next_tx_sn, PDCP_TX_WINDOW) &&
           pdcp_sn_in_window_after(_last_cnf_sn, next_tx_sn, PDCP_RX_WINDOW);
}

void PdcpEntity::set_unconfirmed(uint8_t sn, bool on) {
    // SN 37 is bit 5 of word 1.
    const uint32_t bit = 1u << (sn & 31);
    if (on)
        _unconfirmed[sn >> 5] |= bit;
    else
        _unconfirmed[sn >> 5] &= ~bit;
}

void PdcpEntity::skip_confirmed() {
    // The test against next_tx_sn ends the loop when no mark is left; without it the loop would
    // circle forever.
    while (static_cast<uint8_t>(_pvta) != static_cast<uint8_t>(next_tx_sn) &&
           !is_unconfirmed(static_cast<uint8_t>(_pvta)))
        _pvta = static_cast<uint16_t>((_pvta + 1) & 0xFF);
}

bool PdcpEntity::is_outstanding(uint8_t sn) const {
    // With _pvta 254 and next_tx_sn 2 the span is 4: SNs 254, 255, 0 and 1. Equal values give a
    // span of 0, so nothing is outstanding.
    return pdcp_sn_in_window(_pvta, sn, (static_cast<uint32_t>(next_tx_sn) - _pvta) & 0xFFu);
}

int PdcpEntity::move_window(uint8_t sn) {
    if (!is_outstanding(sn)) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d sn=%d not outstanding _pvta=%d next_tx_sn=%d\n",
                   __func__, rnti(), _lc_id, sn, static_cast<int>(_pvta),
                   static_cast<int>(next_tx_sn));
        return 0;
    }
    if (_pvta != sn)
        pdcp_print(MW_MASK_ABN, "%s] _pvta=%d sn=%d\n", __func__, static_cast<int>(_pvta), sn);
    // The confirmation is cumulative. With _pvta 3 and sn 5, SNs 3, 4 and 5 are cleared and _pvta
    // becomes 6, or 7 if 6 was given back earlier. The end test follows the clearing so that sn
    // itself is included, also across the wrap from 255 to 0.
    for (uint8_t x = static_cast<uint8_t>(_pvta);; x = static_cast<uint8_t>(x + 1)) {
        set_unconfirmed(x, false);
        if (x == sn)
            break;
    }
    _pvta = static_cast<uint16_t>((sn + 1) & 0xFF);
    _last_cnf_sn = sn;
    skip_confirmed();
    return 1;
}

int PdcpEntity::give_back(uint8_t sn, uint8_t never_sent) {
    // An SN given back behind an older open one stays inside the window, so the mark is tested too
    // and a repeated give-back changes nothing.
    if (!is_outstanding(sn) || !is_unconfirmed(sn)) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d sn=%d not outstanding _pvta=%d next_tx_sn=%d\n",
                   __func__, rnti(), _lc_id, sn, static_cast<int>(_pvta),
                   static_cast<int>(next_tx_sn));
        return 0;
    }
    // Only sn: earlier SNs may still be on their way in RLC.
    set_unconfirmed(sn, false);
    if (never_sent && static_cast<uint8_t>(sn + 1) == static_cast<uint8_t>(next_tx_sn)) {
        // Numbered last and never on the air: the next PDU takes its SN, so a run of refusals
        // never numbers past what the peer's receiver takes. One the peer may hold keeps its
        // SN, or the peer would drop the next PDU as a repeat.
        next_tx_sn = sn;
        pdcp_print(MW_MASK_NOR, "%s] r=0x%x lcid=%d sn=%d given back, numbered again\n", __func__,
                   rnti(), _lc_id, sn);
    }
    // Must follow the step back of next_tx_sn. If sn is also _pvta, the two are now equal and the
    // loop stops at once; run earlier, it would carry _pvta past next_tx_sn and make nearly the
    // whole circle look outstanding.
    skip_confirmed();
    return 1;
}

void PdcpEntity::show_base(uint8_t indent_num) {
    mw_printf("%s entity[%d]\n", std::string(indent_num, ' ').c_str(), _lc_id);
    const std::string in(indent_num + 2u, ' ');
    const char* indent = in.c_str();
    mw_printf("%s %4s %4s %4s %7s %4s %5s %5s %3s %8s %6s\n", indent, "ebid", "rbid", "lcid",
              "suspend", "mode", "tx_sn", "rx_sn", "vta", "ent_type", "dsc_to");
    // No lock is taken here, so one row may mix values from before and after a PDU was numbered.
    mw_printf("%s %4d %4d %4d %7d %4s %5d %5d %3d %8s %6d\n", indent, _eb_id, _rb_id, _lc_id,
              static_cast<int>(is_suspend), get_rlc_mode(rlc_mode), static_cast<int>(next_tx_sn),
              static_cast<int>(rcv_rx_sn), static_cast<int>(_pvta),
              get_pdcp_entity_type(entity_type), static_cast<int>(discard_timeout));
}
