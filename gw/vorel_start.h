// kesagw's start-up: the stack start, the banner, the print blocks and the start-up lines.
#pragma once

#include <stdint.h>

// VorelMain and its result codes.
#include "vorel_api.h"

struct MacPorts;
struct RrcPorts;

extern int g_is_background;
extern uint8_t is_vorel_main;
extern uint8_t g_service_type;

// The start-up sequence; 0.
int VorelStart(uint8_t service_type);
// The banner: chip version word as a date and the driver version (ends with 0 when the
// driver's version is not 6).
void Vorel_logo();
void Vorel_print_mask();
// The start-up shell lines.
void Vorel_command();
// The ports start-up gives the MAC and the RRC: every neighbour and direct call (the MAC's SR,
// CQI and SPS look-ups reach the RRC's resource map; the RRC sizes SPS slots with the MAC's
// tables).
void vorel_mac_ports(MacPorts* ports);
void vorel_rrc_ports(RrcPorts* ports);
