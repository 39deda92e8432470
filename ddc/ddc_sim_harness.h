// On the stand-in board only: the console command "sim_ddc", which puts into the DDC task's
// queue what RRC or PDCP would, with their message ids and records (numbers in hex):
//   sim_ddc reg RNTI EQUIP [TIER] [SVC]   RRC_DDC_REG_IND, no meters
//   sim_ddc dereg RNTI                    RRC_DDC_DEREG_IND
//   sim_ddc ul RNTI HEX [RB]              PDCP_DDC_DATA_IND; HEX is the SDU, DDC header first
//   sim_ddc cnf RNTI SEQ RESULT [SVC]     PDCP_DDC_REPORT_CNF
#pragma once

class Ddc;

// argv[0] is the first word after "sim_ddc". 0 when a message was queued, -1 (usage printed)
// otherwise.
int ddc_sim_command(Ddc* ddc, int argc, char** argv);
