// RlcPdcpCnfOwed: the RLC_PDCP_PDU_CNFs one entity owes PDCP that found no message block. PDCP's
// send window moves only on them, so none is dropped for a momentary shortage: each stays owed
// and goes, oldest first, before any later confirmation of the entity, at its next confirmation
// or at the next discard tick.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"

class RlcPdcp;

class RlcPdcpCnfOwed {
public:
    // More than PDCP's send window holds: PDCP numbers a PDU only inside its window and each
    // numbered PDU is confirmed once.
    static constexpr uint8_t kCapacity = 64;

    RlcPdcpCnfOwed() = default;
    ~RlcPdcpCnfOwed() = default;
    RlcPdcpCnfOwed(const RlcPdcpCnfOwed&) = delete;
    RlcPdcpCnfOwed& operator=(const RlcPdcpCnfOwed&) = delete;

    // Confirms one PDCP PDU after every confirmation still owed; one that finds no block is
    // owed in its turn.
    void confirm(RlcPdcp* pdcp, uint16_t rnti, uint8_t link, int8_t lc_id, uint8_t pdcp_sn,
                 int8_t result, uint8_t never_sent);
    // Sends what is owed, oldest first, until a block is missing.
    void send_owed(RlcPdcp* pdcp, uint16_t rnti, uint8_t link);
    uint32_t count();

private:
    struct Owed {
        int8_t lc_id;
        uint8_t pdcp_sn;
        int8_t result;
        uint8_t never_sent;
    };
    // With mutex_ held: 0 when nothing is owed any longer.
    int send_owed_held(RlcPdcp* pdcp, uint16_t rnti, uint8_t link);

    MwMutex mutex_;
    Owed ring_[kCapacity] = {};
    uint8_t head_ = 0;
    uint8_t size_ = 0;
};
