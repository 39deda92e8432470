/*
 * Tests frame windows by flattening hyperframe and frame into one cyclic count.
 */
#include "rrc_frame_window.h"

bool rrc_in_frame_window(uint32_t hfn, uint32_t sfn, uint32_t start_hfn, uint32_t start_sfn,
                         uint32_t num, uint32_t num_fr) {
    if (num_fr == 0)
        return true;
    const uint32_t span = RRC_HYPERFRAMES * num_fr;
    const uint32_t now = ((hfn % RRC_HYPERFRAMES) * num_fr + sfn) % span;
    const uint32_t start = ((start_hfn % RRC_HYPERFRAMES) * num_fr + start_sfn) % span;
    // Adding span first prevents unsigned underflow: span 400, start 390, now 5 gives 15.
    const uint32_t elapsed = (now + span - start) % span;
    return elapsed < num;
}
