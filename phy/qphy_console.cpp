#include "qphy_console.h"

#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "phy_board.h"
#include "phy_log.h"

int32_t xprint_mode = 1;

namespace {

enum {
    kRegVersion = 0,
    kRegUartCtrl = 44,
    kRegUartBaud = 45,
    kRegUartTx = 46,
    kRegUartRx = 47,
};

constexpr uint32_t kUartRxReady = 1u << 1;
constexpr uint32_t kUartClearBusy = 1u << 2;

constexpr int32_t kUartClock = 130000000;
constexpr int kBufferSize = 512;
// The FIFO's free count is 8 bits: a piece must be shorter than 255 characters to fit.
constexpr int kPieceMax = 254;

bool fifo_has_room(uint32_t value, uint32_t len) {
    return ((value >> 4) & 0xFFu) > len;
}

// Waits until the FIFO has room for more than len characters: 0, or -1 at the poll limit (in
// the PHY step's interval work the busy-register bound, and no poll at all once the FIFO stayed
// full in that interval).
int wait_fifo_room(int len) {
    bool in_step = qphy_in_interval_work();
    int32_t limit = in_step ? kQphyBusyPollLimit : qphy_poll_limit();
    uint32_t v = 0;
    int r = qphy_wait_reg(kRegUartCtrl, limit, fifo_has_room, static_cast<uint32_t>(len), &v);
    if (r == 0)
        return 0;
    if (r == -1 && in_step) {
        // On the PHY thread: through the PHY's log, never straight to the console.
        phy_print(PHY_ERR,
                  "Xprintf: no room for %d characters in the chip UART (0x%08X) after %d "
                  "polls\n",
                  len, v, limit < qphy_poll_limit() ? limit : qphy_poll_limit());
    } else if (r == -1) {
        printf(
            "\033[1;31mXprintf: no room for %d characters in the chip UART (0x%08X) after %d "
            "polls\033[0m\n",
            len, v, limit < qphy_poll_limit() ? limit : qphy_poll_limit());
        fflush(stdout);
    }
    return -1;
}

void put_chars(const char* text, int len) {
    for (int i = 0; i < len; i++) {
        phy_write_reg(kRegUartTx, static_cast<uint8_t>(text[i]));
    }
}

}  // namespace

int32_t xuart_divisor(int32_t baud_rate) {
    if (baud_rate <= 0) {
        return 0;
    }
    return (kUartClock + baud_rate / 2) / baud_rate;
}

void Xuart_init(int32_t baud_rate) {
    setlocale(LC_ALL, "C");
    if (baud_rate <= 0) {
        printf("Xuart_init: invalid baud rate %d\n", baud_rate);
        fflush(stdout);
        return;
    }
    phy_write_reg(kRegUartBaud, xuart_divisor(baud_rate));
    phy_write_reg(kRegUartCtrl, 1);
    phy_write_reg(kRegUartCtrl, 0);
    phy_write_reg(kRegVersion, 0);
}

int32_t xputs(const char* text) {
    if (!text) {
        return 0;
    }
    int len = static_cast<int>(strlen(text));
    put_chars(text, len);
    return len;
}

void xputch(char c) {
    phy_write_reg(kRegUartTx, static_cast<uint8_t>(c));
}

int32_t xiskey() {
    return (static_cast<uint32_t>(phy_read_reg(kRegUartCtrl)) & kUartRxReady) ? 1 : 0;
}

int32_t xgetchar() {
    return phy_read_reg(kRegUartRx) & 0xFF;
}

int Xuart_clr() {
    // A receiver that never empties is cut off by the same limit as the busy wait.
    for (int32_t i = 0; i < qphy_poll_limit() && xiskey(); i++) {
        xgetchar();
    }
    return qphy_poll_clear(kRegUartCtrl, kUartClearBusy, __func__);
}

int32_t Xprintf(const char* format, ...) {
    char buf[kBufferSize];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) {
        return 0;
    }
    // A longer text is cut at the buffer's end.
    int len = n < kBufferSize ? n : kBufferSize - 1;
    // Sent in pieces that each fit the FIFO, so that long texts cannot wait for ever.
    for (int pos = 0; pos < len; pos += kPieceMax) {
        int piece = len - pos < kPieceMax ? len - pos : kPieceMax;
        if (xprint_mode && wait_fifo_room(piece) != 0) {
            return pos;
        }
        put_chars(buf + pos, piece);
    }
    return len;
}
