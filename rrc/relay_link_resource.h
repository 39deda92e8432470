// RelayLinkResource: the relay-link carriers a gateway (or a relay) lends, one per relay
// chain, for a window of frames.
#pragma once

#include <stdint.h>

constexpr int RLR_MAX_CARRIERS = 6;
// Hyperframes counted before the hyperframe number wraps.
constexpr int RLR_HYPERFRAMES = 4;

struct RelayLinkResourceItem {
    RelayLinkResourceItem() { init(); }
    void init() {
        m_valid = 0;
        clear();
    }
    // Takes the carrier back; it stays valid.
    void clear();

    uint8_t m_valid;
    uint8_t m_allocated;
    uint16_t m_rnti;
    uint16_t m_hfn;
    uint16_t m_sfn;
    uint16_t m_frame_num;
    uint32_t m_alloc_seq;
    uint32_t m_equip_id;
};

class RelayLinkResource {
public:
    // Carriers 0 to n - 1 become valid and free.
    void init_rlr(int n);
    // Lends a valid, free carrier; false when it is not valid or already lent.
    bool alloc_rlr(uint16_t rnti, uint32_t equip_id, uint8_t car, uint16_t hfn, uint16_t sfn,
                   uint16_t num, uint32_t* seq);
    // Device role: records a carrier its parent lent.
    void cmd_rlr(uint16_t rnti, uint8_t car, uint16_t hfn, uint16_t sfn, uint16_t num,
                 uint32_t equip_id, uint32_t seq);
    bool is_exist_rlr(uint16_t rnti) const;
    uint8_t remained_car_num() const;
    // Takes back the first carrier lent to rnti at the moment (hfn, sfn); gives its sequence
    // number, 0xFFFFFFFF when none.
    uint32_t free_rlr(uint16_t rnti, uint16_t hfn, uint16_t sfn);
    void free_rlr_with_equip_id(uint32_t equip_id);
    // Takes back every lent carrier whose window does not hold (hfn, sfn); frames are counted
    // modulo the hyperframes of a wrap.
    void check_rlr_release(uint8_t hfn, uint16_t sfn);
    void clear();
    void show_rlr() const;

    // Frames of a hyperframe (the system's m_num_fr).
    uint16_t m_num_fr = 900;
    uint32_t m_alloc_seq = 0;
    RelayLinkResourceItem m_rlr_car[RLR_MAX_CARRIERS];
};
