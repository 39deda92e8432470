// How a reception or detection under way fared with its waits on the chip's engines: 0 all met;
// 1 one gave up unpolled (its register ran out earlier in the interval); 2 one ran out in this
// work. The work stops at the first wait that fails.
#pragma once

#include "qphy_rx_ops.h"
#include "qphy_tx_ops.h"

class QphyWaitOutcome {
public:
    static constexpr int kRanOut = 2;

    // True when the wait (0 met, -1 ran out, else gave up unpolled) was met; a failure is kept.
    bool note(int result) {
        if (result == 0)
            return true;
        int s = result == -1 ? kRanOut : 1;
        if (s > stuck_)
            stuck_ = s;
        return false;
    }
    bool rx() { return note(WAIT_DONE_RX()); }
    bool dc() { return note(WAIT_DONE_DC()); }
    bool tx() { return note(WAIT_DONE_TX()); }

    bool failed() const { return stuck_ != 0; }
    void clear() { stuck_ = 0; }
    // The outcome since it was last taken; it is cleared.
    int take() {
        int s = stuck_;
        stuck_ = 0;
        return s;
    }

private:
    int stuck_ = 0;
};
