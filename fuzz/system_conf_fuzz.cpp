// config/system.conf: the input is the file, read by GatewaySystemDB::Read (parse, clamp,
// derive), then checked and shown as at start-up. Whatever Check accepts lies within the
// bounds the rest of the stack indexes with.
#include "fuzz_support.h"
#include "gateway_system_db.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzMemFile file;
    file.Write(data, size);
    GatewaySystemDB db;
    db.Read(file.path());
    if (db.Check() == 0) {
        FUZZ_CHECK(db.m_num_sf_main_sps <= GatewaySystemDB::kMaxMainSpsSubframes,
                   "system_conf: %d main SPS subframes accepted", db.m_num_sf_main_sps);
        FUZZ_CHECK(db.m_op_mode <= GatewaySystemDB::kMaxOpMode, "system_conf: op mode %d accepted",
                   db.m_op_mode);
    }
    db.Show();
    return 0;
}
