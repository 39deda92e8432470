// The one place start-up (and "mi") reaches modem initialisation through.
#pragma once

// Configures the modem for the RF band; 0, or -1 when modem initialisation is not in the
// build (a line says so and nothing is configured) or when it failed (a line says why).
int gw_modem_init(int rf_band);
// The same at run time ("mi", "mdm_init"): the requests armed before are disarmed and a cell
// that ran runs again as it was configured.
int gw_modem_reinit(int rf_band);
