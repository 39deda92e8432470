// The grant-driven pipe of the acknowledged-mode tests: each round asks the RLC task for the
// MAC PDU of a random grant through the MAC's entry point, checks that nothing is written past
// the grant, splits the MAC PDU into its RLC PDUs and passes them through a seeded pipe that
// loses, duplicates and reorders them on the way to its far end. Under pool pressure a share of
// the grants is taken with only 0 to 2 message blocks free (a MAC PDU takes none of its own), and
// a share of the PDUs arrives with only 1 to 3 free (its own among them).
#pragma once

#include <stdint.h>

#include <random>
#include <vector>

class Rlc;

struct RlcPipePdu {
    uint8_t lcid;
    std::vector<uint8_t> bytes;
    uint8_t free_blocks = 0;  // when not 0, it arrives with only this many blocks free
    uint32_t round = 0;       // the round of the grant that sent it
};

struct RlcPipeConfig {
    uint32_t seed = 1;
    uint16_t min_tb = 5;
    uint16_t max_tb = 3028;  // the MAC's largest (6 carriers, 4 RBs, MCS 15)
    uint16_t big_tb = 0;     // when not 0, big_pct of the grants are of this size
    int big_pct = 0;
    int loss_pct = 0;
    int dup_pct = 0;
    int reorder_pct = 0;   // held back for 1 to 3 rounds
    int pressure_pct = 0;  // grants taken and PDUs arriving with few blocks free
};

class RlcGrantPipe {
public:
    RlcGrantPipe(Rlc* rlc, uint16_t rnti, const RlcPipeConfig& config);

    // One grant: the RLC PDUs of its MAC PDU as sent (they also enter the pipe); the grant in
    // tb_size when asked.
    std::vector<RlcPipePdu> Round(uint16_t* tb_size = nullptr);
    // What leaves the far end after this round.
    std::vector<RlcPipePdu> Deliver();
    // Everything still held, in its order (nothing is lost from here on).
    std::vector<RlcPipePdu> Flush();
    std::mt19937& Random() { return rng_; }
    // Bytes of RLC PDUs the pipe lost so far (copies it made count once).
    uint64_t LostBytes() const { return lost_bytes_; }
    int Percent() { return static_cast<int>(rng_() % 100); }

private:
    struct Held {
        uint32_t due;
        RlcPipePdu pdu;
    };
    void Enter(const RlcPipePdu& pdu);

    Rlc* rlc_;
    uint16_t rnti_;
    RlcPipeConfig config_;
    std::mt19937 rng_;
    uint32_t round_ = 0;
    std::vector<Held> held_;
    uint64_t lost_bytes_ = 0;
};
