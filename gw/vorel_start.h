// kesagw's start-up: the stack start, the banner, the print blocks and the start-up lines.
#pragma once

#include <stdint.h>

// VorelMain and its result codes.
#include "vorel_api.h"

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
