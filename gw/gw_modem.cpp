#include "gw_modem.h"

#include "mw_print.h"

#if __has_include("modem_init.h")
#include "modem_init.h"
int gw_modem_init(int rf_band) {
    return ModemInit(0, 0, rf_band);
}
int gw_modem_reinit(int rf_band) {
    return ModemReinit(rf_band);
}
#else
int gw_modem_init(int rf_band) {
    mw_printf("\033[1;33mModemInit] not in the build: band %d not configured\n\033[0m", rf_band);
    return -1;
}
int gw_modem_reinit(int rf_band) {
    return gw_modem_init(rf_band);
}
#endif
