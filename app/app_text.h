// Text forms app prints.
#pragma once

#include <stdint.h>

// Dotted text of a host-order IPv4 address into buf (16 bytes); returns buf.
const char* app_ip_text(uint32_t ip, char* buf);
