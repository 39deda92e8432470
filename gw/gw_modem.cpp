/*
 * Passes the RF band to ModemInit or ModemReinit and returns their result.
 */
#include "gw_modem.h"

#include "modem_init.h"

int gw_modem_init(int rf_band) {
    return ModemInit(0, 0, rf_band);
}
int gw_modem_reinit(int rf_band) {
    return ModemReinit(rf_band);
}
