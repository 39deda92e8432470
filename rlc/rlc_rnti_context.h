// RlcRntiContext: the RLC state of one device link: its entities by logical channel, the buffer
// status of its channels and groups, the locks that separate retransmission from new data, its
// timers and its meter channel maps.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"
#include "rlc_buffer_stat.h"
#include "rlc_msg.h"
#include "rlc_types.h"

class MwTimerData;
class RlcEntity;

class RlcRntiContext {
public:
    RlcRntiContext();
    // Stops the context's timers and deletes what it still holds (entities, buffer status).
    virtual ~RlcRntiContext();
    RlcRntiContext(const RlcRntiContext&) = delete;
    RlcRntiContext& operator=(const RlcRntiContext&) = delete;

    // Builds one MAC PDU for the grant of req into mac_buff (at least tb_size bytes): its
    // length, 0 when nothing is built. remained_lcg_leng: bytes still buffered in the group.
    int16_t MakeMacPdu(mac_rlc_get_mpdu_req_t* req, uint8_t* mac_buff, uint32_t* remained_lcg_leng,
                       uint8_t* sdu_cnt);

    // Buffer-status booking of lcid 0-4 (and so of the channel's group); increase tells the MAC
    // the group's size when is_noti.
    void increase_buff_stat(uint8_t lc_id, uint8_t data_type, uint16_t cnt, uint32_t size,
                            uint8_t is_noti, int32_t PNT_LEVEL, const char* func, int line);
    void decrease_buff_stat(uint8_t lc_id, uint8_t data_type, uint16_t cnt, uint32_t size,
                            int32_t PNT_LEVEL, const char* func, int line);
    // 0 when the booking is valid, -1 (traced) when it is not.
    int check_buff_stat__if_ondemand(uint8_t lc_id, uint8_t data_type, uint16_t cnt, uint32_t size,
                                     const char* func, int line);
    // Tells the MAC the size buffered in lc_id's group, unless the channel's entity is suspended.
    void proc_snd_rlc_mac_pdu_noti_req(uint8_t lc_id, int32_t PNT_LEVEL, const char* func,
                                       int line);

    // Reaction to the MAC's ARQ result: after a failure the last STATUS PDU is booked again on
    // each channel without a pending one; after a success it is forgotten.
    void update_control_pdu_size(uint8_t is_fail);
    // One-second discard tick to every entity.
    void timeout_discard_timer();
    // Stops every timer of the context and clears the handles and start times.
    void StopTimers();
    // The context's group of a channel (null for lcid 5 and above).
    RlcLcgBufferStat* lcg_of(uint8_t lc_id);
    // Queued new SDUs of lcid 0-4 plus pending control and retransmission units.
    uint16_t get_tx_sdu_count();

    uint16_t rnti;
    uint8_t link;
    uint8_t tier_depth;
    uint8_t is_param_config : 1;
    uint8_t is_end_dev_rnti : 1;
    uint8_t rsvd_bits : 6;
    uint8_t is_meter_info_config;
    uint8_t reest_cnt;
    uint8_t is_reestablish_cplt;
    struct {
        int t_retxBSR;
        int t_periodicBSR;
    } _config;
    struct {
        int t_reordering;
    } _um_dl_config;
    struct {
        int rsvd;
    } _um_ul_config;
    MwTimerData* _retxBSR_timer;
    MwTimerData* _periodicBSR_timer;
    MwTimerData* _reest_pdu_noti_timer;
    uint32_t _retxBSR_start_time;
    uint32_t _periodicBSR_start_time;
    uint32_t _reest_pdu_noti_start_time;
    MwMutex* retxMutex;
    MwMutex* newtxMutex;
    RlcEntity* entity[RLC_MAX_LCID];
    RlcLcidBufferStat* pbuff_stat[RLC_MAX_BUFF_STAT_LCID];
    RlcLcgBufferStat lcg_on_demand;
    RlcLcgBufferStat lcg_bcch;
    MwTimerData* _sps_timer[RLC_SPS_MAP_NUM];
    uint32_t _sps_start_time[RLC_SPS_MAP_NUM];
    uint32_t _sps_timeout;
    int8_t _sps_lcid_to_ebid[RLC_SPS_MAP_NUM];
    int8_t _sps_ebid_to_lcid[RLC_SPS_MAP_NUM];

private:
    void stop_timer(MwTimerData*& handle, uint32_t& start_time);
};
