// "st": a STATUS PDU built from a made-up receive state of RNTI 1's lcid-3 AM entity, traced and
// not sent. It runs on the shell's thread and holds the PHY mutex and then the context list's
// mutex while it rewrites the receive buffer.
#include <string.h>
#include <new>

#include "mw_alloc.h"
#include "mw_print.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_text.h"

namespace {

constexpr uint16_t kStRnti = 1;
constexpr uint8_t kStLink = 0;  // master link
constexpr uint8_t kStLcid = 3;
constexpr int kStHighestSn = RLC_AM_SN_MOD - 1;

// Puts a fresh, zeroed buffer in the receive slot of sn. What the slot held is released first, so
// refilling an SN does not leak. When the allocation fails nothing is stored and false is
// returned. sn must be below RLC_AM_SN_MOD, which the caller checks before its loops.
bool new_rx_buff(RlcAm* am, uint16_t sn, uint8_t state) {
    am->free_rx_pdu_buff(sn);
    void* mem = rp_malloc(sizeof(rlc_am_rx_pdu_buff_t), 0, __func__, __LINE__);
    if (mem == nullptr)
        return false;
    memset(mem, 0, sizeof(rlc_am_rx_pdu_buff_t));
    rlc_am_rx_pdu_buff_t* buf = new (mem) rlc_am_rx_pdu_buff_t();
    buf->sn = static_cast<uint8_t>(sn);
    buf->pdu_state = state;
    am->prx_pdu_buff[sn] = buf;
    return true;
}

}  // namespace

// Returns 0 when all buffers could be made, and -1 when the context or AM entity is missing, an SN
// is refused or memory runs out. All paths come to the unlocks at the end, which release in the
// reverse order of locking; an early return would leave both mutexes held.
int Rlc::make_test_status_pdu(uint16_t ack_sn, uint8_t num_nack, uint8_t nack_start) {
    MwMutex* phy_mutex = m_ports.phy_mutex;
    if (phy_mutex != nullptr)
        phy_mutex->Lock();
    mutex_rnti_q->Lock();
    RlcRntiContext* ctxt = nullptr;
    for (rlc_rnti_context_t* e = m_rnti_q.first(); e != nullptr && ctxt == nullptr;
         e = MwQueue<rlc_rnti_context_t>::next_of(e)) {
        if (e->rnti_ctxt != nullptr && e->rnti_ctxt->rnti == kStRnti &&
            e->rnti_ctxt->link == kStLink)
            ctxt = e->rnti_ctxt;
    }
    int ret = -1;
    RlcEntity* entity = ctxt != nullptr ? ctxt->entity[kStLcid] : nullptr;
    if (ctxt == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%s not exist (%s:%d)\n", __func__, kStRnti,
                  get_rlc_link(kStLink), __func__, __LINE__);
    } else if (entity == nullptr || entity->entity_type != rlc_config_type_am) {
        mw_printf("%s] r=0x%x lcid=%d is not an AM entity\n", __func__, kStRnti, kStLcid);
    } else {
        mw_printf("%s] ask_sn=%d num_nack=%d start_nack=%d\n", __func__, ack_sn, num_nack,
                  nack_start);
        // Computed as int, so the sum cannot wrap in 8 bits: start 60 with 5 NACKs gives 64 and is
        // refused. With num_nack 0 it lies one below the start and the NACK loop does not run.
        const int last_nack = static_cast<int>(nack_start) + num_nack - 1;
        if (ack_sn > kStHighestSn || nack_start > kStHighestSn || last_nack > kStHighestSn) {
            mw_printf("%s] SN above %d refused\n", __func__, kStHighestSn);
        } else {
            RlcAm* am = static_cast<RlcAm*>(entity);
            am->clear_rx_pdu_buff(0x20, __func__, __LINE__);
            bool ok = true;
            for (uint16_t sn = 0; sn < ack_sn && ok; sn++)
                ok = new_rx_buff(am, sn, amd_pdu_state_complete);
            // Runs after the complete SNs are laid down and replaces some of them: ack_sn 20,
            // start 10 and 5 NACKs leave 0 to 9 and 15 to 19 complete and 10 to 14 without data.
            for (int sn = nack_start; sn <= last_nack && ok; sn++)
                ok = new_rx_buff(am, static_cast<uint16_t>(sn), amd_pdu_state_none);
            am->update_vrms(ack_sn);
            mw_printf("make status-pdu ack_sn=%d num_of_nack=%d\n", ack_sn, num_nack);
            uint8_t pdu[1024];
            int nack_cnt = 0;
            am->make_status_pdu(pdu, sizeof(pdu), 1, &nack_cnt);
            ret = ok ? 0 : -1;
        }
    }
    mutex_rnti_q->UnLock();
    if (phy_mutex != nullptr)
        phy_mutex->UnLock();
    return ret;
}
