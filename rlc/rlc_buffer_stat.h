// Buffer status of one logical channel and of a logical channel group. Every booking on a
// channel is booked by the same amounts into its group, under the channel's lock and then the
// group's, so a group always holds the sum of its channels.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"

class RlcLcgBufferStatTmp;

class RlcLcgBufferStat {
public:
    RlcLcgBufferStat();
    virtual ~RlcLcgBufferStat();
    RlcLcgBufferStat(const RlcLcgBufferStat&) = delete;
    RlcLcgBufferStat& operator=(const RlcLcgBufferStat&) = delete;

    void increase(uint8_t data_type, uint32_t cnt, uint32_t size, int32_t PNT_LEVEL,
                  const char* func, int line);
    void decrease(uint8_t data_type, uint32_t cnt, uint32_t size, int32_t PNT_LEVEL,
                  const char* func, int line);
    // Control + SDU count and bytes.
    uint32_t get_count();
    uint32_t get_size();
    void assign(RlcLcgBufferStatTmp* tmp);
    void show_info_title(const char* indent);
    void show_info(const char* label, const char* indent);

    uint16_t control_cnt;
    uint16_t control_size;
    uint16_t sdu_cnt;
    uint8_t mpdu_type;
    uint8_t rsvd;
    uint32_t sdu_size;
    MwMutex* mutex;
};

// The same counters without a lock: a scratch copy while planning a MAC PDU.
class RlcLcgBufferStatTmp {
public:
    void decrease(uint8_t data_type, uint32_t cnt, uint32_t size, int32_t PNT_LEVEL,
                  const char* func, int line, const char* title, int seq);
    uint32_t get_size() const { return static_cast<uint32_t>(control_size) + sdu_size; }

    uint16_t control_cnt = 0;
    uint16_t control_size = 0;
    uint16_t sdu_cnt = 0;
    uint8_t mpdu_type = 0;
    uint8_t rsvd = 0;
    uint32_t sdu_size = 0;
};

class RlcLcidBufferStat {
public:
    RlcLcidBufferStat();
    virtual ~RlcLcidBufferStat();
    RlcLcidBufferStat(const RlcLcidBufferStat&) = delete;
    RlcLcidBufferStat& operator=(const RlcLcidBufferStat&) = delete;

    void increase(uint8_t data_type, uint16_t cnt, uint32_t size, int32_t PNT_LEVEL,
                  const char* func, int line);
    void decrease(uint8_t data_type, uint16_t cnt, uint32_t size, int32_t PNT_LEVEL,
                  const char* func, int line);

    uint32_t get_control_pdu_count();
    uint32_t get_retx_sdu_count();
    uint32_t get_newtx_sdu_count();
    uint32_t get_control_pdu_size();
    uint32_t get_control_pdu_size_retry();
    void zero_control_pdu_size_retry();
    uint32_t get_retx_sdu_size();
    uint32_t get_newtx_sdu_size();
    uint32_t get_all_sdu_count();
    uint32_t get_all_sdu_size();

    void show_info_title(const char* indent);
    void show_info(uint8_t lcid, const char* indent);

    uint8_t lc_id;
    uint8_t control_pdu_size;
    uint8_t control_pdu_size__decrease;
    uint8_t rsvd;
    uint16_t retx_sdu_cnt;
    uint16_t tx_data_sdu_cnt;
    uint32_t retx_sdu_size;
    uint32_t tx_data_sdu_size;
    uint32_t all_cnt;
    uint32_t all_size;
    MwMutex* mutex;
    RlcLcgBufferStat* lcg;
    uint16_t _stat_total_inc_control_pdu_cnt;
    uint16_t _stat_total_inc_retx_sdu_cnt;
    uint16_t _stat_total_inc_tx_data_sdu_cnt;
    uint16_t _stat_total_inc_control_pdu_size;
    uint32_t _stat_total_inc_retx_sdu_size;
    uint32_t _stat_total_inc_tx_data_sdu_size;
    uint16_t _stat_total_dec_control_pdu_cnt;
    uint16_t _stat_total_dec_retx_sdu_cnt;
    uint16_t _stat_total_dec_tx_data_sdu_cnt;
    uint16_t _stat_total_dec_control_pdu_size;
    uint32_t _stat_total_dec_retx_sdu_size;
    uint32_t _stat_total_dec_tx_data_sdu_size;

private:
    // Both return the count and size actually booked (for control: 1 and the PDU's size).
    void _increase(uint8_t data_type, uint16_t cnt, uint32_t size, uint32_t* booked_cnt,
                   int32_t PNT_LEVEL, const char* func, int line);
    void _decrease(uint8_t data_type, uint16_t cnt, uint32_t size, uint32_t* booked_cnt,
                   uint32_t* booked_size, int32_t PNT_LEVEL, const char* func, int line);
};
