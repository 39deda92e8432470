/*
 * Sets up, resets and prints the master and slave parts of a device context. Release brings a part
 * back to an idle state without freeing it, so the same object can be used again. Each Show
 * appends its lines to a caller's text, and the form without arguments collects them and prints
 * them in one go.
 */
#include "mac_master_context.h"

#include <string.h>

#include "mw_print.h"

namespace {

void show_cqi(const CQI_Info& c, MacText& out) {
    out.Add("CQI[%d,%d/%d][%d/%d/%d/%d/%d]\n", c.cqi_period, c.fail_count, c.max_cqi_cnt, c.frame,
            c.subframe, c.slot, c.carrier, c.loc);
}

}  // namespace

MacMasterContext::MacMasterContext()
    : state(0),
      isRelay(0),
      isReestablishEnable(0),
      reestablish_cause(0),
      ul_sr(),
      dl_sr(),
      cqi(),
      isTxAckEnable(0),
      txAckResult(0),
      isInsert_UL_SrQueue(0),
      isInsert_DL_SrQueue(0),
      _txRemainedLength(0),
      _rxRemainedLength(0) {}

void MacMasterContext::Release() {
    state = 0;
    isRelay = 0;
    isReestablishEnable = 0;
    reestablish_cause = 0;
    isTxAckEnable = txAckResult = 0;
    isInsert_UL_SrQueue = isInsert_DL_SrQueue = 0;
    _txRemainedLength = _rxRemainedLength = 0;
    tx_arq.Clear(nullptr, 0);
    rx_arq.Clear(nullptr, 0);
    // Restores the zeroes the constructor gave. This holds only while these structs stay plain
    // data; a member with a constructor of its own would need another reset.
    memset(&ul_sr, 0, sizeof(ul_sr));
    memset(&dl_sr, 0, sizeof(dl_sr));
    memset(&cqi, 0, sizeof(cqi));
}

void MacMasterContext::Show(MacText& out) const {
    // Tx goes with the DL queue flag and Rx with the UL one, because the master sends on the
    // downlink.
    out.Add("- Master] state=M%d isTxAck=%d ack=%d Tx(%s,%d) Rx(%s,%d)", state.load(),
            isTxAckEnable, txAckResult, isInsert_DL_SrQueue ? "Run" : "idle", _txRemainedLength,
            isInsert_UL_SrQueue ? "Run" : "idle", _rxRemainedLength);
    out.Add("ULSR[%d/%d/%d/%d/%d/%d] ", ul_sr.is_odd_frame, ul_sr.subframe, ul_sr.slot,
            ul_sr.carrier, ul_sr.loc, ul_sr.shift);
    show_cqi(cqi, out);
    tx_arq.Show(nullptr, 0, out);
    rx_arq.Show(nullptr, 0, out);
}

void MacMasterContext::Show() const {
    MacText out;
    Show(out);
    out.Print();
}

MacSlaveContext::MacSlaveContext()
    : state(0), isRelay(0), rsvd(0), isRxAckEnable(0), ul_sr(), dl_sr(), cqi() {}

void MacSlaveContext::Release() {
    state = 0;
    isRelay = 0;
    isRxAckEnable = 0;
    tx_arq.Clear(nullptr, 0);
    rx_arq.Clear(nullptr, 0);
    // As in the master part, these structs must stay plain data.
    memset(&ul_sr, 0, sizeof(ul_sr));
    memset(&dl_sr, 0, sizeof(dl_sr));
    memset(&cqi, 0, sizeof(cqi));
}

void MacSlaveContext::Show(MacText& out) const {
    out.Add("- Slave] state=M%d isRxACK=%d", state, isRxAckEnable);
    // Starts with enableSR, which the master's line leaves out.
    out.Add("ULSR[%d][%d/%d/%d/%d/%d/%d] ", ul_sr.enableSR, ul_sr.is_odd_frame, ul_sr.subframe,
            ul_sr.slot, ul_sr.carrier, ul_sr.loc, ul_sr.shift);
    show_cqi(cqi, out);
    tx_arq.Show(nullptr, 0, out);
    rx_arq.Show(nullptr, 0, out);
}

void MacSlaveContext::Show() const {
    MacText out;
    Show(out);
    out.Print();
}
