// Shell functions of DDC's own session on a device node. kesagw registers none of them.
#pragma once

// Starts a DDC timer of id 0 for 1000 ms, ten times.
void ddc_timer_test_cmd(void* object, int argc, char** argv);
// "ddc_start [equip_id] [svc] [num_of_meter]": the device side's establishment (equipment id in
// hexadecimal, default 0x20; service type and meters in decimal, default 0). Its result.
int ddc_start_cmd(void* object, int argc, char** argv);
// Prints its own name and line.
void ddc_test_print();
