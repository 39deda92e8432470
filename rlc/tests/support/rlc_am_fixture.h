// The fixture of the acknowledged-mode tests: one listed context with AM entities, SDUs
// handed in as PDCP does, grants taken through the MAC's entry point and split into the AMD
// PDUs of one channel, and retransmission entries queued as STATUS reception queues them.
// Every test ends with the pools, blocks and PDU buffer books as they were at its start.
#pragma once

#include <stdint.h>

#include <vector>

#include "amd_pdu_parser.h"
#include "mac_pdu_parser.h"
#include "mw_alloc.h"
#include "rlc_am.h"
#include "rlc_test_support.h"

class RlcGrantPipe;

class RlcAmTest : public RlcTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Polls by counters never, t-PollRetransmit 0 (never started) unless given.
    static rlc_am_config_t Config(uint32_t poll_pdu = 1000, uint32_t poll_byte = 100000,
                                  uint32_t t_poll_retransmit = 0);
    // An AM entity on lcid of ctxt (the fixture's context when null).
    RlcAm* AddAm(uint8_t lcid, const rlc_am_config_t& config = Config(),
                 RlcRntiContext* ctxt = nullptr);
    // One SDU from PDCP (first byte: the PDCP SN).
    void Send(RlcAm* am, const std::vector<uint8_t>& sdu, uint16_t report_msg_type = 0);
    // The RLC PDUs of every channel in the MAC PDU of one grant.
    std::vector<ParsedMacElem> GrantPdus(uint16_t tb_size);
    // The AMD PDUs of lcid in the MAC PDU of one grant, each checked to decode.
    std::vector<ParsedAmdPdu> Grant(uint16_t tb_size, uint8_t lcid = 3);
    // A retransmission entry queued (and booked) as the STATUS reception does.
    void QueueRetx(RlcAm* am, uint16_t sn, uint16_t offset_exist = 0, uint16_t so_start = 0,
                   uint16_t so_end = RLC_AM__SO_END);
    // An uplink RLC PDU of (ctxt, lcid) through the task's MAC indication; with free_blocks 0 or
    // more it arrives while only that many message blocks are free, its own among them.
    void Uplink(RlcRntiContext* ctxt, uint8_t lcid, const std::vector<uint8_t>& pdu,
                int free_blocks = -1);
    void Uplink(uint8_t lcid, const std::vector<uint8_t>& pdu, int free_blocks = -1) {
        Uplink(ctxt_, lcid, pdu, free_blocks);
    }
    // What reached PDCP since the last call: SDUs and confirmations, in order.
    struct PdcpEvent {
        uint16_t id;
        uint16_t rnti;
        uint8_t lcid;
        uint8_t pdcp_sn;  // confirmations
        uint8_t result;
        std::vector<uint8_t> data;  // SDUs
        uint8_t is_reest = 0;       // SDUs handed up by a re-establishment
    };
    std::vector<PdcpEvent> TakePdcp();
    // SDUs of lcid among events.
    static std::vector<std::vector<uint8_t>> SdusOf(const std::vector<PdcpEvent>& events,
                                                    uint8_t lcid = 3);
    // The expiries due after n ticks, served by the task.
    void Expire(int ticks);
    // A STATUS PDU of ack_sn and the NACKs given, as the peer writes it.
    static std::vector<uint8_t> StatusPdu(uint16_t ack_sn,
                                          const std::vector<rlc_am_status_pdu_nack_info_t>& nacks);
    // The channel's buffer status books exactly the queued retransmission ranges.
    static void ExpectRetxBooked(RlcAm* am);
    // The sender's buffer status holds exactly the bytes not yet taken and the queued ranges.
    static void ExpectOwed(RlcAm* am);
    // The message ids the task was sent since the last call (the messages are released).
    static std::vector<uint16_t> TakeIds(RlcRecordingTask& task);
    // One round between the fixture's context (A) and b over the pipes of both directions: A's
    // grant taken when granted, what each pipe delivers handed to the other end (each PDU with
    // the blocks free the pipe chose), then one tick.
    void ExchangeRound(RlcGrantPipe& a_to_b, RlcGrantPipe& b_to_a, RlcRntiContext* b,
                       bool a_granted);
    // Deletes the context now (the books are checked against the start in TearDown).
    void DeleteContext();

    RlcRntiContext* ctxt_ = nullptr;

private:
    uint32_t tp_start_ = 0;
    uint32_t rp_start_ = 0;
    uint32_t d_start_ = 0;
    uint32_t timer_start_ = 0;
};
