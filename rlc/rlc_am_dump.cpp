// The acknowledged-mode entity's dumps of single PDUs: a transmit PDU buffer framed by rule
// lines, a decoded received PDU with its elements, and the missing ranges a received segment
// may fill. Each is written under its print mask, or to the console (mask 0).
#include <stdio.h>
#include <string.h>

#include "mw_print.h"
#include "rlc_am.h"
#include "rlc_dump.h"
#include "rlc_print.h"

namespace {

constexpr int kRuleWidth = 60;

void rule_line(int32_t mask, const char* indent, char rule) {
    char line[kRuleWidth + 1];
    memset(line, rule, kRuleWidth);
    line[kRuleWidth] = '\0';
    rlc_dump_line(mask, "%s%s\n", indent, line);
}

}  // namespace

void RlcAm::show_rlc_am_tx_pdu_buff(const rlc_am_tx_pdu_buff_t* t, char rule, int32_t mask,
                                    const char* indent) {
    if (t == nullptr || !rlc_dump_on(mask))
        return;
    rule_line(mask, indent, rule);
    rlc_dump_line(mask,
                  "%stx_pdu_buff r=0x%x lcid=%d sn=%d use=%d fi=%d rf=%d lsf=%d poll=%d nack=%d "
                  "retx_cnt=%d retx_ok=%d pdu_size=%d data_field=%d sdu_cnt=%d segment_q.size=%d\n",
                  indent, rnti(), ctxt_id, t->sn, t->use, t->fi, t->rf, t->lsf, t->poll,
                  t->nack_flag, t->retx_cnt, t->retx_ok, t->pdu_size, t->data_field_size,
                  t->tx_sdu_cnt, static_cast<int>(t->segment_q.size));
    for (const rlc_am_tx_pdu_segment_t* seg = t->segment_q.first(); seg != nullptr;
         seg = RlcAmTxSegmentQueue::next_of(seg)) {
        const rlc_sdu_buff_t* sdu = seg->tx_sdu_p;
        if (sdu == nullptr)
            rlc_dump_line(mask, "%s  [%d] fi=%d li=%-4d sdu_pos=%p tx_sdu=NULL\n", indent, seg->idx,
                          seg->fi, seg->li, static_cast<const void*>(seg->sdu_pos));
        else
            rlc_dump_line(mask,
                          "%s  [%d] fi=%d li=%-4d sdu_pos=%p tx_sdu[sps_sn=%d pdcp_sn=%d leng=%d "
                          "ack_leng=%d]\n",
                          indent, seg->idx, seg->fi, seg->li,
                          static_cast<const void*>(seg->sdu_pos), sdu->sps_sn, sdu->pdcp_sn,
                          sdu->leng, sdu->ack_leng);
    }
    rule_line(mask, indent, rule);
}

void RlcAm::show_rx_amd_pdu_segment_info(const rlc_am_rx_pdu_buff_t* rec) {
    if (rec == nullptr)
        return;
    const int32_t mask = rec->rf ? RLC_MASK_RRP : RLC_MASK_NRP;
    if (!rlc_dump_on(mask))
        return;
    rlc_dump_line(mask,
                  "    <- AMD%s r=0x%x lcid=%d sn=%d state=%d rf=%d p=%d fi=%d lsf=%d len=%d\n",
                  rec->rf ? " Segment" : "", rnti(), ctxt_id, rec->sn, rec->pdu_state, rec->rf,
                  rec->poll, rec->fi, rec->lsf, rec->l2_pdu_leng);
    int n = 0;
    for (const rlc_am_rx_pdu_segment_t* seg = rec->segment_q.first(); seg != nullptr;
         seg = RlcAmRxSegmentQueue::next_of(seg))
        rlc_mix_print(mask, seg->sdu, seg->li, "      [%d] fi=%d li=%d so=%d-%d(0x%x)", n++,
                      seg->fi, seg->li, seg->so_start, seg->so_end, seg->so_end);
}

void RlcAm::show_rlc_am_rx_segment_blank(const rlc_am_rx_pdu_buff_t* buf) {
    if (buf == nullptr || !rlc_dump_on(RLC_MASK_RRP))
        return;
    // The gaps in the order a merge fills them: before each element that does not start where
    // the last ended, and after the last unless it runs to the end.
    uint32_t expected = 0;
    int n = 0;
    for (const rlc_am_rx_pdu_segment_t* seg = buf->segment_q.first(); seg != nullptr;
         seg = RlcAmRxSegmentQueue::next_of(seg)) {
        if (seg->so_start > expected)
            rlc_dump_line(RLC_MASK_RRP, "    blank[%d] sn=%d so_start=%u so_end=%u\n", n++, buf->sn,
                          expected, seg->so_start - 1u);
        if (seg->so_end == RLC_AM__SO_END)
            return;
        if (seg->so_end + 1u > expected)
            expected = seg->so_end + 1u;
    }
    rlc_dump_line(RLC_MASK_RRP, "    blank[%d] sn=%d so_start=%u so_end=%u(0x%x)\n", n, buf->sn,
                  expected, static_cast<unsigned>(RLC_AM__SO_END),
                  static_cast<unsigned>(RLC_AM__SO_END));
}
