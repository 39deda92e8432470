// Enumerations and limits shared by the RLC's classes.
#pragma once

#include <stdint.h>

enum rlc_link_t : uint8_t {
    _L2__LINK_MASTER = 0,
    _L2__LINK_SLAVE = 1,
};

enum logical_channel_t : uint8_t {
    lc_type_bcch = 0,
    lc_type_ccch = 1,
    lc_type_dcch = 2,
    lc_type_dtch = 3,
};

// What a buffer-status booking or a planned RLC PDU is about.
enum rlc_pdu__data_type_t : uint8_t {
    rlc_pdu__data_type_none = 0,
    rlc_pdu__data_type_control = 1,
    rlc_pdu__data_type_retx = 2,
    rlc_pdu__data_type_newtx = 3,
};

// Entity kinds, also an entity's entity_type.
enum rlc_rrc_config_type_t : uint32_t {
    rlc_config_type_tm = 0,
    rlc_config_type_am = 1,
    rlc_config_type_um_tx = 2,
    rlc_config_type_um_rx = 3,
    rlc_config_type_max = 4,
};
typedef rlc_rrc_config_type_t rlc_config_type_t;

enum RlcMode_t : uint8_t {
    RLC_MODE_TM = 1,
    RLC_MODE_AM = 2,
    RLC_MODE_UM = 3,
};

enum um_service_type_t : uint8_t {
    um_service_type_none = 0,
    um_service_type_sps = 1,
    um_service_type_bcch = 2,
};

// Reasons of the grant plan.
enum rlc_mac_pdu_reason_t : int8_t {
    MPDU_REASON_INVMPDUTYPE = -3,
    MPDU_REASON_NOLOCALMEM = -2,
    MPDU_REASON_INVTBLEN = -1,
    MPDU_REASON_SUCC = 0,
    MPDU_REASON_SUSPEND = 1,
    MPDU_REASON_OUTOFWIN = 2,
    MPDU_REASON_INVTXPDU = 3,
    MPDU_REASON_RETXINFO = 4,
    MPDU_REASON_NEEDNEXT = 5,
    MPDU_REASON_NOTMSDUDATA = 6,
    MPDU_REASON_NOUMSDUDATA = 7,
    MPDU_REASON_UMSDUDATAEND = 8,
    MPDU_REASON_NOAMSDUDATA = 9,
    MPDU_REASON_NOTMTBLENSML = 10,
    MPDU_REASON_AMSDUALLSND = 11,
};

// Results carried by the delivery reports (the stack API's result codes).
enum rlc_report_result_t : int8_t {
    RLC_REPORT_SUCCESS = 0,
    RLC_REPORT_BUFISFULL = 12,
    RLC_REPORT_SPSSNDNOTCPLT = 13,
    RLC_REPORT_DISCONNECTED = 14,
    RLC_REPORT_DISCARDTIMEOUT = 21,
};

constexpr int RLC_MAX_LCID = 6;            // entities by lcid 0-5
constexpr int RLC_MAX_BUFF_STAT_LCID = 5;  // buffer status of lcid 0-4
constexpr int RLC_SPS_LCID = 5;
constexpr int RLC_SPS_MAP_NUM = 30;
constexpr uint16_t RLC_MAX_UL_PDU_LEN = 2053;
// Longest SDU handed to PDCP on a channel other than lcid 1.
constexpr uint16_t RLC_MAX_SDU_LEN = 2051;
// Longest SDU reassembled on the signalling channel (lcid 1): far above any signalling message,
// so a stream of segments without an end cannot grow a buffer without bound.
constexpr uint32_t RLC_MAX_SRB_SDU_LEN = 8192;
constexpr int RLC_CCCH_LCID = 0;  // TM: RRC's own PDUs, no PDCP header
constexpr int RLC_SRB1_LCID = 1;
// Data blocks (MDB_ALLOC) an SDU of a data bearer (lcid above RLC_SRB1_LCID) must leave free
// to be queued: the MAC's transport blocks and every indication of a slot come from the same
// pool, and without them nothing queued could leave again. An eighth of the 2,048.
constexpr uint32_t RLC_DATA_BLOCK_RESERVE = 256;
// Largest transport block the MAC grants (its size rule at 6 carriers, 4 RBs, MCS 15 and the
// default preamble) and the longest TM PDU it can carry behind its one-byte subheader.
constexpr int32_t RLC_MAX_TB_SIZE = 3297;
constexpr int32_t RLC_MAX_TM_SDU_LEN = RLC_MAX_TB_SIZE - 1;
