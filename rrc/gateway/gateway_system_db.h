// GatewaySystemDB: the gateway's cell and radio system configuration, read from
// config/system.conf under the program's directory, printed and checked at start-up and
// read-only afterwards.
#pragma once

#include <stdint.h>

#include <string>

class MwConfReader;

// Duplex modes of m_duplex_mode.
enum { _RM__HALF_DUPLEX = 0, _RM__FULL_DUPLEX = 1 };

class GatewaySystemDB {
public:
    static constexpr int kMaxFrames = 900;  // frames per hyperframe
    static constexpr int kMaxMainSpsSubframes = 10;
    static constexpr int kMaxRelaySpsSubframes = 4;
    static constexpr int kMaxCarriers = 6;    // carriers the resource map serves
    static constexpr int kMaxOpMode = 3;      // last index of the RACH interval tables
    static constexpr int kMaxSubframes = 32;  // positions are packed as frame x 32 + subframe
    static constexpr const char* kFileName = "config/system.conf";

    GatewaySystemDB();

    // Parses the file, then clamps the receive power, removes the relay subframes outside
    // service mode 0 and derives the SPS regions.
    void Read();
    // Parses config/system.conf under the program's directory into the members.
    void read_system_config();
    // 0 when the configuration can be used; else prints the first violation and gives -1. A
    // value the file gave that its member cannot hold was refused while reading and is the
    // first violation.
    int Check() const;
    void Show() const;
    // Ends the process (status 0) when the file cannot be opened and default
    // configurations are not allowed.
    void is_exist_system_config(bool support_default_conf) const;
    // Writes the members to a new file named after the configuration file with the local
    // date and time appended. 0 on success, -1 when the file cannot be created.
    int write_system_config() const;

    // The same operations on explicit paths (the program's directory is the default).
    void Read(const char* path);
    void read_system_config(const char* path);
    int write_system_config(const char* conf_path) const;
    // Path of the configuration file under the program's directory.
    static std::string DefaultPath();

    uint16_t m_cell_id;
    uint8_t m_ch_index;
    uint8_t m_num_ch;
    uint16_t m_num_fr;
    uint8_t m_num_sf;
    uint8_t m_num_sf_relay;
    uint8_t m_num_sf_relay_sps;
    uint8_t rsvd;
    uint16_t m_rf_band;
    int32_t m_rx_pwr;
    uint8_t m_op_mode;
    uint8_t m_max_tier_depth;
    uint8_t m_service_mode;
    uint8_t m_pre_init_target_pwr;
    uint8_t m_pre_trans_max;
    uint8_t m_tx_pwr;
    uint8_t m_size_pre;
    uint8_t m_relay_tx_pwr;
    int8_t m_txp_offset;
    int8_t m_rxp_offset;
    int8_t rsvd2;
    uint8_t m_duplex_mode;
    int32_t m_rx_pwr_max;
    int32_t m_rx_pwr_min;
    uint8_t m_main_sps_offset;
    uint8_t m_relay_sps_offset;
    uint8_t m_num_sf_main_sps;

private:
    void parse_line(MwConfReader& reader, const char* line);
    // Sets member from the number after key when key stands in the line; a value that is no
    // number or does not fit the member is refused with its line (the first is kept for Check).
    template <typename T>
    void take(MwConfReader& reader, const char* line, const char* key, T* member, int base = 10);
    void derive();

    std::string m_refused;  // the first refused value with its reason; empty: none
};

// The one configuration of the program.
extern GatewaySystemDB gatewaySystemDB;

// 1 for an RF band the gateway supports (380, 917, 940), else 0.
int is_known_rf_band(int band);
