// The other layers' parts of the time-line report, reached through functions that start-up
// wires for every layer; a layer not wired (only in the unit tests' partial stacks) adds no columns
// and its counters of its own are not zeroed here.
#pragma once

struct DdcTimeLinePorts {
    // Column functions: append the layer's part of row type (0 to 3 titles, 4 values) at
    // buf + *total_len within 4080 bytes and set *total_len to the new length.
    void (*rrc_print)(int type, char* buf, int* total_len) = nullptr;
    void (*pdcp_print)(int type, char* buf, int* total_len) = nullptr;
    void (*rlc_print)(int type, char* buf, int* total_len) = nullptr;
    // The MAC's text of one row within room bytes: the characters written.
    int (*mac_time_line)(int row, char* buf, int room) = nullptr;
    // Zeroes RLC's per-period counters.
    void (*rlc_init)() = nullptr;
    // The hyperframe and frame the RRC task keeps.
    void (*rrc_frame)(int* hfn, int* frame) = nullptr;
};
