// RlcRntiContext: the RLC state of one device link: its entities by logical channel, the buffer
// status of its channels and groups, the locks that separate retransmission from new data, its
// timers and its meter channel maps.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"
#include "rlc_buffer_stat.h"
#include "rlc_msg.h"
#include "rlc_sdu_buff.h"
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

    // ---- MAC PDU plan and assembly ----
    // The grant plan of req: planned bytes (subheaders, L fields but the last one's, PDUs).
    uint16_t get_rlc_pdu_list(RlcPduList* list, mac_rlc_get_mpdu_req_t* req, uint8_t* is_bsr,
                              uint32_t* bsr_val, int8_t* reason);
    uint16_t get_rlc_pdu_list__on_demand(RlcPduList* list, uint8_t bsr_size, uint16_t tb_size,
                                         uint8_t* is_bsr, uint32_t* bsr_val, int8_t* parent_reason);
    uint16_t get_rlc_pdu_list__sps(RlcPduList* list, uint8_t lc_id, uint16_t tb_size,
                                   int8_t* reason);
    // Relayed scheduling requests of a slave-link request (tb_size lowered by 3 per entry).
    void get_rnti_sr_list(RlcRntiSrList* rnti_sr_q, mac_rlc_get_mpdu_req_t* req, int8_t* reason);
    // Writes the planned MAC PDU into mac_buff (req->tb_size bytes): the bytes written.
    int16_t make_mac_pdu(RlcPduList* list, RlcRntiSrList* rnti_sr_q, mac_rlc_get_mpdu_req_t* req,
                         uint8_t is_bsr, uint32_t bsr_val, uint8_t is_dl_snr, uint8_t dl_snr_val,
                         uint8_t is_ul_gt, uint8_t ul_gt_val, uint8_t* mac_buff,
                         uint16_t expect_mac_pdu_leng);
    // The header of the PDUs actually written: its length, -1 when it does not fit buff_size.
    int make_mac_pdu__subheader(RlcPduList* list, RlcRntiSrList* rnti_sr_q, int spare,
                                uint8_t is_bsr, uint8_t is_dl_snr, uint8_t is_ul_gt,
                                uint8_t* mac_buff, int buff_size);
    int make_mac_pdu__control_element(RlcRntiSrList* rnti_sr_q, uint8_t is_bsr, uint32_t bsr_val,
                                      uint8_t is_dl_snr, uint8_t dl_snr_val, uint8_t is_ul_gt,
                                      uint8_t ul_gt_val, uint8_t* mac_buff, int buff_size);
    // Writes each planned PDU at its planned place, never more than planned nor beyond
    // buff_size; the items' rlc_pdu_leng become the lengths written. The bytes written.
    int make_mac_pdu__sdu(RlcPduList* list, uint8_t* mac_buff, int buff_size);
    // Bytes the on-demand group would still hold once every PDU of list is sent.
    uint32_t get_remained_size_of_lcg(RlcPduList* list, const char* func, int line,
                                      const char* title);
    // Takes the last item off list and gives it and its parameters back to their pools.
    void free_rlc_pdu_list_item(RlcPduList* list, uint8_t lc_id, uint8_t data_type);
    void show_rlc_pdu_leng_list(RlcPduList* list);
    void show_rlc_pdu_leng_elem(rlc_pdu_list__item_info_t* item, uint8_t indent_num);

    // ---- timers and display ----
    // Starts (or restarts) the 500 ms notification timer once a re-establishment completes.
    void start_reest_pdu_noti_timer();
    void timeout_reest_pdu_noti(MwTimerData* timer);
    void timeout_retx_bsr(MwTimerData* timer);
    void timeout_periodic_bsr(MwTimerData* timer);
    void timeout_sps_timer(MwTimerData* timer);
    void start_retx_bsr_timer();
    void start_periodic_bsr_timer();
    void start_sps_timer(uint8_t lc_id, const char* func, int line);
    void stop_sps_timer(uint8_t lc_id, int8_t eb_id, const char* func, int line);
    int8_t proc_sps_tx_result(pdcp_rlc_sps_data_result_t* req, uint8_t is_timeout);
    void proc_sps_remove__timeout(uint8_t lcid);
    void show_info(uint8_t detail);
    void show_info__summary(uint8_t indent_num);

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
    // The re-establishment notification timer found no entry: the discard tick starts it.
    uint8_t _reest_pdu_noti_owed = 0;

private:
    void stop_timer(MwTimerData*& handle, uint32_t& start_time);
};
