/*
 * Checks who owns the message blocks of a slot and what is reset when its buffers or a
 * random-access session are reused. Blocks put into a slot's chains belong to it until Clear or
 * the destructor gives them back, which the tests prove by comparing the pool's free count before
 * and after. The session pool is tested for what Release wipes and what it leaves, and for how
 * Find treats sessions that are no longer in use.
 */
#include "slot_buffers.h"

#include <gtest/gtest.h>

#include "mac_types.h"
#include "mw_block_pool.h"
#include "ra_session_pool.h"

namespace {

// The block is returned without a release; whoever puts it into a MacTxRxBuff hands it over.
MwMsgBlock* sch_block(uint8_t state) {
    MwMsgBlock* b = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 16, true);
    MacSchBuff* s = static_cast<MacSchBuff*>(b->AllocParam(sizeof(MacSchBuff)));
    *s = MacSchBuff{};
    s->state = state;
    return b;
}

TEST(MacTxRxBuffTest, ConstructedEmptyWithEveryAckDisabled) {
    MacTxRxBuff b;
    EXPECT_EQ(b.tx_mblk, nullptr);
    EXPECT_EQ(b.rx_mblk, nullptr);
    EXPECT_EQ(b.rx_sr_mblk, nullptr);
    for (int i = 0; i < MAC_MAX_ACK_BUFF; ++i) {
        EXPECT_EQ(b.txAck[i].isEnable, 0);
        EXPECT_EQ(b.rxAck[i].isEnable, 0);
    }
}

TEST(MacTxRxBuffTest, PutAppendsInOrder) {
    MacTxRxBuff b;
    MwMsgBlock* first = sch_block(SCH_STATE_TX);
    MwMsgBlock* second = sch_block(SCH_STATE_TX);
    b.TxBuffPut(first);
    b.TxBuffPut(second);
    // Putting null is ignored: the chain still ends at second.
    b.TxBuffPut(nullptr);
    EXPECT_EQ(b.tx_mblk, first);
    EXPECT_EQ(first->GetCont(), second);
    EXPECT_EQ(second->GetCont(), nullptr);
    // This returns both blocks to the shared pool, so that the free counts in other tests are not
    // affected.
    b.Clear(1);
}

TEST(MacTxRxBuffTest, ClearDisablesTheChannelsAcksAndReleasesBothChains) {
    // The pool is one instance for the whole program, so the test compares with the count at its
    // start, not with a fixed number.
    const uint32_t free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    MacTxRxBuff b;
    for (int i = 0; i < MAC_MAX_ACK_BUFF; ++i) {
        b.txAck[i].isEnable = 1;
        b.txAck[i].rnti = static_cast<uint16_t>(i + 1);
        b.rxAck[i].isEnable = 1;
    }
    b.num_cqi_ack = 4;
    b.num_txsch = 2;
    b.num_rxsch = 3;
    b.tx_link_type = Main_Downlink;
    b.rx_link_type = Main_Uplink;
    b.TxBuffPut(sch_block(SCH_STATE_TX));
    b.RxBuffPut(sch_block(SCH_STATE_RXI));
    b.RxBuffPut(sch_block(SCH_STATE_RXR));  // never received: abandoned
    b.rx_sr_mblk = sch_block(SCH_STATE_NONE);

    b.Clear(2);
    for (int i = 0; i < MAC_MAX_ACK_BUFF; ++i) {
        // Clear(2) resets the first four ACK entries, two for each of the two channels. Entries
        // from 4 on keep even their RNTI, so a caller must pass the configured number of channels.
        const uint8_t want = i < 4 ? 0 : 1;
        EXPECT_EQ(b.txAck[i].isEnable, want) << i;
        EXPECT_EQ(b.rxAck[i].isEnable, want) << i;
        EXPECT_EQ(b.txAck[i].rnti, i < 4 ? 0 : i + 1) << i;
    }
    EXPECT_EQ(b.num_cqi_ack, 0);
    EXPECT_EQ(b.num_txsch, 0);
    EXPECT_EQ(b.num_rxsch, 0);
    EXPECT_EQ(b.tx_link_type, link_type_none);
    EXPECT_EQ(b.rx_link_type, link_type_none);
    EXPECT_EQ(b.tx_mblk, nullptr);
    EXPECT_EQ(b.rx_mblk, nullptr);
    EXPECT_EQ(b.rx_sr_mblk, nullptr);
    EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
}

TEST(MacTxRxBuffTest, DestructionReleasesWhatIsLeft) {
    const uint32_t free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    {
        // The inner scope ends the buffer's life before the count is taken; no Clear is called, so
        // the destructor alone must release both chains.
        MacTxRxBuff b;
        b.TxBuffPut(sch_block(SCH_STATE_TX));
        b.RxBuffPut(sch_block(SCH_STATE_RXR));
    }
    EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
}

TEST(MacRachSessionPoolTest, ReleaseClearsOneSessionAndKeepsItsIdentity) {
    MacRachSessionPool pool;
    // A reference into the pool, so the checks after Release see the session itself.
    MacRachSession& s = pool.session[3];
    s.state = 2;
    s.raShiftIndex = 5;
    s.start_rb = 1;
    s.start_carrier = 2;
    s.rnti = 0x12;
    s.conn_type = 1;
    s.id = 0xABCD;
    s.reestablish_result = 1;
    pool.session[4].rnti = 0x13;
    pool.Release(3);
    EXPECT_EQ(s.state, 0);
    EXPECT_EQ(s.raShiftIndex, 0);
    EXPECT_EQ(s.start_rb, 0);
    EXPECT_EQ(s.start_carrier, 0);
    EXPECT_EQ(s.rnti, 0);
    EXPECT_EQ(s.conn_type, 0);
    // The id and the re-establishment result outlive the release, so a matching id alone does not
    // mean that a session is active.
    EXPECT_EQ(s.id, 0xABCDu);
    EXPECT_EQ(s.reestablish_result, 1);
    EXPECT_EQ(pool.session[4].rnti, 0x13);
}

TEST(MacRachSessionPoolTest, OutOfRangeIndexChangesNothing) {
    MacRachSessionPool pool;
    pool.session[23].rnti = 7;
    // The index one past the end and a negative one must both be turned away before the array is
    // touched; session 23, the last, would be the nearest victim.
    pool.Release(MAC_MAX_RACH_SESSION);
    pool.Release(-1);
    EXPECT_EQ(pool.session[23].rnti, 7);
}

TEST(MacRachSessionPoolTest, ClearEndsTheCycleAndKeepsSessions) {
    MacRachSessionPool pool;
    pool.state = 3;
    pool.numOfRaDevice = 2;
    pool.session[0].rnti = 9;
    pool.Clear();
    EXPECT_EQ(pool.state, 0);
    EXPECT_EQ(pool.numOfRaDevice, 0);
    // Clear resets only the pool's own state and counter; sessions end one by one through Release.
    EXPECT_EQ(pool.session[0].rnti, 9);
}

TEST(MacRachSessionPoolTest, FindTakesTheLowestMatchingSession) {
    MacRachSessionPool pool;
    pool.session[5].rnti = 0x20;
    pool.session[5].id = 77;
    pool.session[3].rnti = 0x20;
    pool.session[3].id = 77;
    pool.session[1].rnti = 0x20;
    pool.session[1].id = 78;
    // Find passes over sessions with state 0, so all three need a state to be candidates. Session
    // 1 shares the RNTI but not the id, which shows that both must match.
    for (int i : {1, 3, 5})
        pool.session[i].state = MAC_STATE_M4;
    EXPECT_EQ(pool.Find(0x20, 77), &pool.session[3]);
    EXPECT_EQ(pool.Find(0x21, 77), nullptr);
    // A released session keeps its id with RNTI 0, and is not in use.
    pool.Release(3);
    // With session 3 released, the search moves on to session 5, the next match.
    EXPECT_EQ(pool.Find(0x20, 77), &pool.session[5]);
    EXPECT_EQ(pool.Find(0, 77), nullptr);
}

}  // namespace
