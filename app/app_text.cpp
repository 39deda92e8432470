/*
 * Prints the four address bytes, highest first; 15 characters and the 0 fit buf.
 */
#include "app_text.h"

#include <stdio.h>

const char* app_ip_text(uint32_t ip, char* buf) {
    snprintf(buf, 16, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
             ip & 0xFF);
    return buf;
}
