// What the RLC's console commands reach outside the RLC: DDC's time-line state and timer, the
// device-parameter reset, and the sizes of other layers' types for "show_size". Start-up fills
// them for what the build has; a missing part gets a stand-in answer.
#pragma once

#include <stdint.h>

// Types of other layers whose sizes "show_size" prints, in its order.
enum RlcForeignType : uint8_t {
    rlc_ft_RrcContext,
    rlc_ft_CMeterApp,
    rlc_ft_CMonApp,
    rlc_ft_Ddc,
    rlc_ft_Rrc,
    rlc_ft_DeviceRrc,
    rlc_ft_Pdcp,
    rlc_ft_Mac,
    rlc_ft_DeviceMac,
    rlc_ft_Phy,
    rlc_ft_RadioResourceConfigDedicated,
    rlc_ft_RrcMasterInformationBlock,
    rlc_ft_RrcConnectionReq,
    rlc_ft_RrcReleaseRequest,
    rlc_ft_MeterDeregisterComplete,
    rlc_ft_RrcReestablsihmentComplete,
    rlc_ft_MeterRegisterReject,
    rlc_ft_MeterDeregisterCommand,
    rlc_ft_RrcSpsResultInformation,
    rlc_ft_RrcConnectionRelease,
    rlc_ft_RrcConnectionConfiguration,
    rlc_ft_RrcConnectionConfigurationComplete,
    rlc_ft_MeterRegisterRequest,
    rlc_ft_MeterRegisterResponse,
    rlc_ft_MeterDeregisterRequest,
    rlc_ft_PowerMeterInfo,
    rlc_ft_LinkRscInfo,
    rlc_ft_ResourceBlockInfo,
    rlc_ft_count
};

struct RlcDiagPorts {
    // DDC's time-line block bitmap (the RLC's block is bit 0x4), read and written; null: a
    // stand-in that starts at 0.
    uint32_t (*tl_blk_bitmap)() = nullptr;
    void (*set_tl_blk_bitmap)(uint32_t bitmap) = nullptr;
    // DDC's statistics period in seconds; null: 1.
    int (*tl_stat_period)() = nullptr;
    // (Re)starts DDC's statistics timer with a period; null: nothing is started.
    void (*start_time_line_stat)(int period) = nullptr;
    // The bit rate of bytes counted over period seconds as a short text (DDC's
    // cvt_bps_to_unit); null: "-".
    const char* (*bps_to_unit)(uint32_t bytes, int period) = nullptr;
    // Resets the device-parameter block to its factory values; null: no store in the build.
    void (*factory_reset)() = nullptr;
    // Sizes in bytes of other layers' types; 0 for a type not in the build.
    uint32_t type_size[rlc_ft_count] = {};
};
