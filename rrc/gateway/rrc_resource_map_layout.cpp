// The resource map's layouts: where SR and CQI entities sit in the frame, for FDD, TDD and
// the relay link.
#include <stdio.h>

#include "gateway_system_db.h"
#include "mac_rach_tables.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_resource_map.h"
#include "rrc_resource_map_tables.h"

// The system configuration's check refuses the carrier counts the map cannot lay out.
static_assert(GatewaySystemDB::kMaxCarriers == RMAP_MAX_CARRIERS,
              "the configuration check and the resource map serve the same carriers");

// Decides where the SR and CQI entities sit in the frame and marks them as placed, which is what
// makes them available to allocation and search. Init clears the old placement, sets up the SPS
// slot maps, then runs the main layout for the band and option and, where the frame has room, the
// relay layout. Each layout numbers the blocks of its region, places SR entities on them first and
// then fills CQI entities frame by frame around them. That order matters because the CQI placement
// asks the SR entities which blocks are taken.
#define RMAP_RED "\033[1;31m"
#define RMAP_GREEN "\033[1;32m"
#define RMAP_YELLOW "\033[1;33m"
#define RMAP_RESET "\033[0m"

namespace {

// Subframe, slot, carrier and location of a block.
struct Position {
    // These are narrow to match the entity fields; carrier counts from 0 and location is 0 or 1.
    uint8_t sf, slot, carrier, location;
};

// Main-link block i: carrier 0 alone, or carriers 1 to n - 1 ordered by location, then carrier.
Position main_position(int i, int n) {
    // With one carrier a slot holds a single block, at location 1: block 5 is subframe 2, slot 1.
    if (n <= 1)
        return {static_cast<uint8_t>(i >> 1), static_cast<uint8_t>(i & 1), 0, 1};
    // Each slot holds 2 * m blocks. With n = 3, m is 2, and block 13 falls in subframe 13 / 8 = 1,
    // slot (13 / 4) & 1 = 1, carrier 13 % 2 + 1 = 2, location (13 / 2) & 1 = 0. Carrier 0 gets no
    // block here.
    const int m = n - 1;
    return {static_cast<uint8_t>(i / (4 * m)), static_cast<uint8_t>((i / (2 * m)) & 1),
            static_cast<uint8_t>(i % m + 1), static_cast<uint8_t>((i / m) & 1)};
}

// Relay-link block i, always in slot 1, from subframe start on.
Position relay_position(int i, int n, int start) {
    if (n <= 1)
        return {static_cast<uint8_t>(start + (i >> 1)), 1, 0, static_cast<uint8_t>(i & 1)};
    // Carriers run fastest, then location, then subframe, and carrier 0 takes part, unlike on the
    // main link. With n = 3 and start = 4, block 10 has j = 3, which gives subframe 5, carrier 1,
    // location 1.
    const int j = i / n;
    return {static_cast<uint8_t>(start + (j >> 1)), 1, static_cast<uint8_t>(i % n),
            static_cast<uint8_t>(j & 1)};
}

// Sets the position only; owners and shifts belong to the allocators. m_initSet comes last, after
// the fields it vouches for.
void place(SrResource& e, const Position& p, uint8_t odd) {
    e.m_sf = p.sf;
    e.m_slot = p.slot;
    e.m_carrier = p.carrier;
    e.m_location = p.location;
    e.m_is_odd_frame = odd;
    e.m_initSet = 1;
}

// The frame counts within the CQI period, from 0 to period - 1, which is the form the searches
// compare against.
void place(CqiResource& e, const Position& p, int frame, int period) {
    e.m_frame = static_cast<uint8_t>(frame);
    e.m_sf = p.sf;
    e.m_slot = p.slot;
    e.m_carrier = p.carrier;
    e.m_location = p.location;
    e.m_period = static_cast<uint8_t>(period);
    e.m_initSet = 1;
}

// The frame-by-frame CQI placement of both links: entities of one frame in block order,
// skipping blocks an SR entity holds. Gives the entities placed, or -1 when the array or the
// frame's blocks ran out.
template <typename PositionOf, typename IsSr>
int place_cqi(CqiResource* entities, int capacity, uint32_t max_dev, int blocks, int period,
              int cqi_num, PositionOf position_of, IsSr is_sr, uint8_t* per_frame0) {
    int total = 0;
    for (int f = 0; f < period; ++f) {
        // Block numbering restarts in each frame, so every frame offers the same blocks, while
        // total runs on through the array.
        int b = 0;
        int count = 0;
        while (count < cqi_num) {
            // Reaching the device limit is the normal end. It is tested before the capacity, so a
            // limit equal to the array size finishes without an error.
            if (static_cast<uint32_t>(total) >= max_dev) {
                mw_print(RRC_PRINT_BLK, MW_MASK_DBG,
                         RMAP_YELLOW
                         "%s] cqiEntity total_cqi_num=%d >= maxDevNum=%u fr=%d "
                         "block=%d\n" RMAP_RESET,
                         __func__, total, max_dev, f, b);
                break;
            }
            // The main layout caps its limit at the array size and cannot get here. The relay
            // limit is not capped, so this check is what keeps the relay placement inside its
            // array.
            if (total >= capacity) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                         RMAP_RED
                         "%s] cqiEntity array over cqi_idx=%d >= max=%d "
                         "maxDevNum=%u\n" RMAP_RESET,
                         __func__, total, capacity, max_dev);
                return -1;
            }
            // Blocks held by SR count as consumed too. With 10 blocks and 4 of them SR, a cqi_num
            // of 6 just fits, while 7 asks for an eleventh block and fails. The check also ends
            // the loop when SR holds every block.
            if (b >= blocks) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                         RMAP_RED "%s] cqiEntity slot over b=%d >= blocks=%d\n" RMAP_RESET,
                         __func__, b, blocks);
                return -1;
            }
            // b advances before the SR test; otherwise a skipped block would be tried again
            // forever.
            const Position p = position_of(b++);
            if (is_sr(p))
                continue;
            place(entities[total++], p, f, period);
            ++count;
        }
        // Taken from frame 0 alone, and smaller than cqi_num when the device limit was reached
        // within that frame.
        if (f == 0 && per_frame0 != nullptr)
            *per_frame0 = static_cast<uint8_t>(count);
        // The break inside the while loop leaves only that loop. Without this one, the remaining
        // frames would each log the limit again.
        if (static_cast<uint32_t>(total) >= max_dev)
            break;
    }
    if (static_cast<uint32_t>(total) < max_dev)
        mw_print(RRC_PRINT_BLK, MW_MASK_DBG,
                 RMAP_YELLOW "%s] cqiEntity total_cqi_num=%d < maxDevNum=%u\n" RMAP_RESET, __func__,
                 total, max_dev);
    return total;
}

}  // namespace

int GatewayResourceMap::Init(int option) {
    const GatewaySystemDB& db = gatewaySystemDB;
    const int n = db.m_num_ch;
    // Clearing m_initSet takes the entities out of allocation and search until they are placed
    // again. Owners, shifts and totals are not reset here.
    for (int i = 0; i < MAX_SR_ENTITY; ++i)
        m_srEntity[i].m_initSet = 0;
    for (int i = 0; i < MAX_CQI_MAIN_ENTITY; ++i)
        m_cqiEntity[i].m_initSet = 0;
    for (CqiResource& e : m_cqiRelayEntity)
        e.m_initSet = 0;
    for (int i = 0; i < MAX_SR_RELAY_ENTITY; ++i) {
        m_srRelayEntity[i].m_initSet = 0;
        m_srRelayEntity_odd[i].m_initSet = 0;
    }
    // The SPS slot maps: the main region from the main SPS offset, the relay region from the
    // relay SPS offset; the relay RACH frames of the operating mode.
    m_num_fr = db.m_num_fr > 0 ? db.m_num_fr : 1;
    // Each region's length is what remains from its offset to the end of the frame: 10 subframes
    // with a main offset of 4 leave 6.
    SetGeometry(db.m_main_sps_offset, db.m_num_sf - db.m_main_sps_offset, db.m_relay_sps_offset,
                db.m_num_sf - db.m_relay_sps_offset, n, m_sps_period);
    // Only operating modes 0 to 3 have a table entry; from 4 on the interval is 0.
    SetRelayRachInterval(db.m_op_mode < 4 ? mac_relay_rach_interval_table[db.m_op_mode] : 0);
    // Nothing is served until a layout places entities.
    m_maxDevNum = 0;
    m_maxRelayDevNum = 0;
    // No carrier counts as success with an empty map: the slot maps are set, but both CQI limits
    // stay 0.
    if (n < 1) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                 RMAP_RED "%s] num_carrier=%d places nothing\n" RMAP_RESET, __func__, n);
        return 0;
    }
    if (db.m_rf_band == 380) {
        if (option == 1) {
            if (Init_5_5(n) < 0)
                return -1;
        } else if (option == 2) {
            // Options 2 and 3 leave the main link without entities, as does an unknown option, yet
            // control still reaches the relay layout below.
            Init_6_4(n);
        } else if (option == 3) {
            Init_4_6(n);
        } else {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] opt=%d\n", __func__, option);
        }
    } else if (db.m_rf_band == 940) {
        if (option == 1) {
            // Init_5_5_TDD refuses more than 6 carriers, but the table is read before that call,
            // so the column has to be limited here.
            const int c = n > RMAP_MAX_CARRIERS ? RMAP_MAX_CARRIERS - 1 : n - 1;
            if (Init_5_5_TDD(n, static_cast<int>(cqi_block_per_fa_TDD[c])) < 0)
                return -1;
        } else {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] opt=%d\n", __func__, option);
        }
    } else {
        // Any other band leaves before the relay layout too, so neither link gets entities.
        return 0;
    }
    // The relay link needs service mode 0 and subframes beyond the main region. Its carriers are
    // set up only after its entities have been placed without error.
    if (db.m_service_mode == 0 && db.m_main_sps_offset != db.m_num_sf) {
        if (init_relay_3_2__sr_cqi(n, static_cast<int>(get_relay_CQI_num())) < 0)
            return -1;
        m_rrcRLR.m_num_fr = db.m_num_fr;
        m_rrcRLR.init_rlr(n);
    }
    return 0;
}

int GatewayResourceMap::Init_5_5(int n) {
    const GatewaySystemDB& db = gatewaySystemDB;
    // The only failure passed on to Init. Init_SR_and_CQI_Item returns nothing, so a partial
    // placement still counts as success.
    if (n > RMAP_MAX_CARRIERS) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "num_carrier is over 6\n");
        return -1;
    }
    const int T = sr_period();
    const int P = cqi_period();
    const int sr_num = static_cast<int>(get_SR_num());
    const int cqi_num = static_cast<int>(get_CQI_num());
    const uint32_t max_dev = get_MaxDev_num();
    // Has to be set before the placement call, which uses it as the device limit. The cap keeps
    // that limit within the entity array.
    m_maxDevNum = max_dev > MAX_CQI_MAIN_ENTITY ? MAX_CQI_MAIN_ENTITY : max_dev;
    const int num_of_slot = 2 * db.m_main_sps_offset;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI,
             "%s] mode=%d sr_period=%dsf cqi_period=%dfr car_num=%d duplex=%d num_of_slot=%d "
             "sr_num=%d cqi_num=%d m_maxDevNum=%u cqi_period_enum_index=%d main_sps_offset=%d "
             "relay_sps_offset=%d\n",
             __func__, m_rmap_mode, T, P, n, db.m_duplex_mode, num_of_slot, sr_num, cqi_num,
             m_maxDevNum, m_cqi_period_idx, db.m_main_sps_offset, db.m_relay_sps_offset);
    Init_SR_and_CQI_Item(n);
    return 0;
}

int GatewayResourceMap::Init_6_4(int) {
    return 0;
}

int GatewayResourceMap::Init_4_6(int) {
    return 0;
}

// A failure on the way leaves the layout as it stands: the entities placed so far serve.
void GatewayResourceMap::Init_SR_and_CQI_Item(int n) {
    const GatewaySystemDB& db = gatewaySystemDB;
    const int T = sr_period();
    const int P = cqi_period();
    const int sr_num = static_cast<int>(get_SR_num());
    const int cqi_num = static_cast<int>(get_CQI_num());
    const int num_of_slot = 2 * db.m_main_sps_offset;
    // Carrier 0 carries no entities once there are several carriers, so only m = n - 1 of them
    // count. It is 0 for a single carrier, which the n == 1 cases handle separately.
    const int m = n - 1;
    const int blocks = n == 1 ? num_of_slot : num_of_slot * m * 2;

    // SR entities.
    const int sr_mod_slot = T == 10 ? num_of_slot : 2 * T;
    const int sr_limit = n == 1 ? sr_mod_slot : sr_mod_slot * m * 2;
    for (int i = 0; i < sr_num; ++i) {
        // This return and the next one also skip the CQI placement. alloc_cqi_resource then finds
        // no placed entity and gives null, although m_maxDevNum is set.
        if (i >= MAX_SR_ENTITY) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                     RMAP_RED "%s] srEntity array over sr=%d >= MAX_SR_ENTITY=%d\n" RMAP_RESET,
                     __func__, i, MAX_SR_ENTITY);
            return;
        }
        if (i >= sr_limit) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                     RMAP_RED "%s] srEntity sr_period over sr=%d >= sr_mod_slot=%d\n" RMAP_RESET,
                     __func__, i, sr_mod_slot);
            return;
        }
        place(m_srEntity[i], main_position(i, n), 0);
    }

    // Has to follow the SR loop, because the test passed in looks up the SR entities placed so
    // far.
    const int total = place_cqi(
        m_cqiEntity, MAX_CQI_MAIN_ENTITY, m_maxDevNum, blocks, P, cqi_num,
        [n](int b) { return main_position(b, n); },
        [this, T](const Position& p) {
            // SR entities are stored for the first period only, so the subframe is folded onto it.
            // With T = 2, a block in subframe 5 is checked against the SR entities of subframe 1.
            return is_exist_in_sr_entity(static_cast<uint8_t>(p.sf % T), p.slot, p.carrier,
                                         p.location);
        },
        &m_cqi_num_per_frame);
    if (total >= 0 && static_cast<uint32_t>(total) >= m_maxDevNum)
        mw_print(RRC_PRINT_BLK, MW_MASK_PRI, RMAP_GREEN "%s] total_cqi_num=%d\n" RMAP_RESET,
                 __func__, total);
}

int GatewayResourceMap::Init_5_5_TDD(int n, int cqi_num) {
    const GatewaySystemDB& db = gatewaySystemDB;
    if (n > RMAP_MAX_CARRIERS) {
        mw_print(RRC_PRINT_BLK, MW_MASK_DBG, "%s] num_carrier is over 6\n", __func__);
        return -1;
    }
    const int P = cqi_period();
    m_maxDevNum = main_max_device_per_fa_TDD[n - 1];
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "%s] car_num=%d cqi_num=%d cqi_period=%d m_maxDevNum=%u\n",
             __func__, n, cqi_num, P, m_maxDevNum);
    const int sr_count = static_cast<int>(sr_block_per_fa_TDD[n - 1]);
    for (int i = 0; i < sr_count; ++i) {
        // Everything sits in slot 1. One carrier keeps SR and CQI at the same location and
        // separates them by subframe; with more carriers SR takes location 0 and CQI location 1,
        // so the two cannot meet.
        Position p{static_cast<uint8_t>(i), 1, 0, 1};
        if (n == 2)
            p = {static_cast<uint8_t>(i), 1, 1, 0};
        else if (n > 2)
            p = {static_cast<uint8_t>(i % 5), 1, static_cast<uint8_t>(i / 5 + 1), 0};
        place(m_srEntity[i], p, 0);
    }
    for (int f = 0; f < P; ++f) {
        for (int k = 0; k < cqi_num; ++k) {
            // Frames lie one after another in the array: with cqi_num = 3, entity 1 of frame 2 has
            // index 7.
            const int idx = k + cqi_num * f;
            if (idx >= MAX_CQI_MAIN_ENTITY) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                         RMAP_RED "%s] cqiEntity car_num=%d i=%d max=%d\n" RMAP_RESET, __func__, n,
                         idx, MAX_CQI_MAIN_ENTITY);
                return -1;
            }
            // The device limit ends the layout early and successfully, possibly in the middle of a
            // frame.
            if (static_cast<uint32_t>(idx) >= m_maxDevNum) {
                mw_print(RRC_PRINT_BLK, MW_MASK_DBG,
                         RMAP_YELLOW
                         "%s] cqiEntity car_num=%d i=%d maxDevNum=%u max=%d\n" RMAP_RESET,
                         __func__, n, idx, m_maxDevNum, MAX_CQI_MAIN_ENTITY);
                return 0;
            }
            // With one carrier CQI follows directly behind the SR subframes, so both together have
            // to fit below the main SPS offset; the next check enforces this.
            Position p{static_cast<uint8_t>(sr_count + k), 1, 0, 1};
            if (n == 1 && sr_count + k >= db.m_main_sps_offset) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                         RMAP_RED "%s] sr_block_per_fa_TDD=%d cqi_num=%d\n" RMAP_RESET, __func__,
                         sr_count, cqi_num);
                return -1;
            }
            if (n == 2)
                p = {static_cast<uint8_t>(k), 1, 1, 1};
            else if (n > 2)
                p = {static_cast<uint8_t>(k % 5), 1, static_cast<uint8_t>(k / 5 + 1), 1};
            place(m_cqiEntity[idx], p, f, P);
        }
    }
    return 0;
}

int GatewayResourceMap::init_relay_3_2__sr_cqi(int n, int cqi_num) {
    const GatewaySystemDB& db = gatewaySystemDB;
    if (n > RMAP_MAX_CARRIERS) {
        mw_print(RRC_PRINT_BLK, MW_MASK_DBG, "num_carrier=%d is over 6\n", n);
        return -1;
    }
    const int P = cqi_period();
    const int S = db.m_main_sps_offset;
    // The relay region lies between the two SPS offsets: a main offset of 4 and a relay offset of
    // 7 give R = 3, subframes 4 to 6.
    const int R = db.m_relay_sps_offset - S;
    m_maxRelayDevNum = get_relay_MaxDev_num();
    const int sr_num = static_cast<int>(get_relay_SR_num());
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI,
             "%s] mode=%d sr_period=%dsf cqi_period=%dfr car_num=%d duplex=%d num_of_slot=%d "
             "sr_num=%d cqi_num=%d m_maxRelayDevNum=%u relay_start_sf=%d "
             "cqi_period_enum_index=%d main_sps_offset=%d relay_sps_offset=%d\n",
             __func__, m_rmap_mode, 10, P, n, db.m_duplex_mode, R, sr_num, cqi_num,
             m_maxRelayDevNum, S, m_cqi_period_idx, db.m_main_sps_offset, db.m_relay_sps_offset);
    // Without relay subframes the limit goes back to 0, so alloc_cqi_relay_resource gives null.
    // Init does not treat this as a failure.
    if (R <= 0) {
        m_maxRelayDevNum = 0;
        return 0;
    }
    // Both arrays get the same positions and differ only in m_is_odd_frame.
    // is_exist_in_relay_sr_entity depends on this, as it looks at the first array alone.
    for (int odd = 0; odd < 2; ++odd) {
        SrResource* array = odd ? m_srRelayEntity_odd : m_srRelayEntity;
        for (int i = 0; i < sr_num; ++i) {
            if (i >= MAX_SR_RELAY_ENTITY) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                         odd ? "%s] ODD SR sr=%d max=%d\n" : "%s] EVEN SR sr=%d max=%d\n", __func__,
                         i, MAX_SR_RELAY_ENTITY);
                return -1;
            }
            place(array[i], relay_position(i, n, S), static_cast<uint8_t>(odd));
        }
    }
    // Only slot 1 is used, with two locations per carrier in each subframe: n = 3 and R = 3 give
    // 18 blocks.
    const int blocks = n == 1 ? 2 * R : 2 * n * R;
    const int total = place_cqi(
        m_cqiRelayEntity, MAX_CQI_RELAY_ENTITY, m_maxRelayDevNum, blocks, P, cqi_num,
        [n, S](int b) { return relay_position(b, n, S); },
        [this](const Position& p) {
            // No folding by an SR period here: relay SR positions are taken as held in every frame
            // at their own subframe.
            return is_exist_in_relay_sr_entity(p.sf, p.slot, p.carrier, p.location);
        },
        nullptr);
    // Unlike on the main link, running out of blocks or array space makes Init fail. Placing fewer
    // entities than the device limit does not.
    return total < 0 ? -1 : 0;
}
