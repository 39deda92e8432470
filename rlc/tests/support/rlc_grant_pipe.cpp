/*
 * Each Round advances round_, the pipe's only clock, and puts the PDUs of one grant into held_
 * with the round they fall due; Deliver then releases those whose round has come. Call Deliver
 * after each Round to see the delays as drawn, and Flush at the end to empty the pipe. Every
 * random choice comes from the one seeded generator, so the order of the draws is part of a
 * reproducible run.
 */
#include "rlc_grant_pipe.h"

#include <gtest/gtest.h>

#include "mac_pdu_parser.h"
#include "rlc.h"
#include "rlc_test_support.h"

RlcGrantPipe::RlcGrantPipe(Rlc* rlc, uint16_t rnti, const RlcPipeConfig& config)
    : rlc_(rlc), rnti_(rnti), config_(config), rng_(config.seed) {}

std::vector<RlcPipePdu> RlcGrantPipe::Round(uint16_t* tb_size) {
    constexpr uint8_t kGuard = 0xEE;
    constexpr size_t kGuardBytes = 16;
    round_++;
    // Both limits are included: 5 to 3028 gives 5 + (0 to 3023). max_tb must not be below min_tb.
    uint16_t tb = static_cast<uint16_t>(
        config_.min_tb + rng_() % (static_cast<uint32_t>(config_.max_tb - config_.min_tb) + 1));
    // With big_tb at 0 no number is drawn, so the rest of the random sequence stays the same; the
    // pressure checks do likewise.
    if (config_.big_tb != 0 && Percent() < config_.big_pct)
        tb = config_.big_tb;
    if (tb_size != nullptr)
        *tb_size = tb;
    mac_rlc_get_mpdu_req_t req = {};
    req.rnti = rnti_;
    req.tb_size = tb;
    req.mpdu_type = _MPDU__ON_DEMAND;
    std::vector<uint8_t> buff(tb + kGuardBytes, kGuard);
    int16_t len;
    if (config_.pressure_pct > 0 && Percent() < config_.pressure_pct) {
        // Declared inside the branch so that the shortage lasts only for this one grant.
        RlcBlockHoard hoard(rng_() % 3);
        len = rlc_->GetMacPDU(&req, buff.data(), tb, nullptr);
    } else {
        len = rlc_->GetMacPDU(&req, buff.data(), tb, nullptr);
    }
    EXPECT_GE(len, 0);
    EXPECT_LE(len, tb) << "MAC PDU longer than its grant";
    for (size_t i = tb; i < buff.size(); i++)
        EXPECT_EQ(buff[i], kGuard) << "written past the grant at " << i;
    std::vector<RlcPipePdu> sent;
    if (len <= 0)
        return sent;
    ParsedMacPdu parsed = parse_mac_pdu(buff.data(), len);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    for (const ParsedMacElem& e : parsed.sdus) {
        sent.push_back(RlcPipePdu{e.lcid, e.bytes, 0, round_});
        Enter(sent.back());
    }
    return sent;
}

void RlcGrantPipe::Enter(const RlcPipePdu& pdu) {
    if (Percent() < config_.loss_pct) {
        lost_bytes_ += pdu.bytes.size();
        return;
    }
    const int copies = Percent() < config_.dup_pct ? 2 : 1;
    for (int i = 0; i < copies; i++) {
        // Drawn for each copy, so duplicates may arrive in different rounds. A delay of 2 in round
        // 7 falls due in round 9.
        const uint32_t delay = Percent() < config_.reorder_pct ? 1 + rng_() % 3 : 0;
        held_.push_back(Held{round_ + delay, pdu});
        if (config_.pressure_pct > 0 && Percent() < config_.pressure_pct)
            held_.back().pdu.free_blocks = static_cast<uint8_t>(1 + rng_() % 3);
    }
}

// PDUs due together leave in the order they entered, so reordering shows only against PDUs
// delivered in the rounds between.
std::vector<RlcPipePdu> RlcGrantPipe::Deliver() {
    std::vector<RlcPipePdu> out;
    std::vector<Held> keep;
    for (Held& h : held_) {
        if (h.due <= round_)
            out.push_back(std::move(h.pdu));
        else
            keep.push_back(std::move(h));
    }
    held_.swap(keep);
    return out;
}

std::vector<RlcPipePdu> RlcGrantPipe::Flush() {
    std::vector<RlcPipePdu> out;
    for (Held& h : held_)
        out.push_back(std::move(h.pdu));
    held_.clear();
    return out;
}
