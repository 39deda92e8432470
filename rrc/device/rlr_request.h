// RLRRequest: the relay-link resource requests a relay has made for its children and not yet
// seen answered, each pending for a number of frames.
#pragma once

#include <stdint.h>

constexpr int RLR_REQ_MAX_ITEMS = 6;

struct RLRRequestItem {
    RLRRequestItem() { init(); }
    void init() {
        m_valid = 0;
        clear();
    }
    // Ends the request; the item stays valid.
    void clear();

    uint8_t m_valid;
    uint8_t m_allocated;
    uint16_t m_rnti;
    uint16_t m_hfn;
    uint16_t m_sfn;
    uint16_t m_timeout_frame;
};

class RLRRequest {
public:
    // Items 0 to n - 1 become valid and free; a count above the table's 6 items takes the 6
    // (logged).
    void init(uint8_t n);
    // Records a request for rnti made at (hfn, sfn), pending for timeout frames: true, or false
    // when one for rnti is already pending or no valid item is free.
    bool put(uint16_t rnti, uint16_t hfn, uint16_t sfn, uint16_t timeout);
    bool is_exist(uint16_t rnti) const;
    uint8_t remained_rlr_req_item() const;
    // Ends the first pending request naming rnti.
    void clear_rnti(uint16_t rnti);
    void clear();
    // Ends every pending request whose window does not hold the moment (hfn, sfn); frames are
    // counted modulo the hyperframes of a wrap.
    void check_rlr_req_release(uint8_t hfn, uint16_t sfn);
    void show() const;

    // Frames of a hyperframe (the device's m_num_fr).
    uint16_t m_num_fr = 900;
    RLRRequestItem item[RLR_REQ_MAX_ITEMS];
};
