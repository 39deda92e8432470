// The device role's shell commands. Each finds the device role in the RRC slot when it runs, so
// a command never reaches an object that is gone or of the other role.
#include <stdlib.h>
#include <string.h>

#include "device_rrc.h"
#include "mw_number.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "rrc_text.h"

namespace {

// The role, or null after a line saying there is none.
DeviceRrc* role() {
    // The handlers that need the role return on a null from here, so the notice is the one line
    // they print when the slot holds no device role.
    DeviceRrc* rrc = device_rrc_instance();
    if (rrc == nullptr)
        mw_printf("no device rrc\n");
    return rrc;
}

bool has_arg(int argc, char** argv, int i) {
    // The tests run left to right, so the first character is read only after the index and both
    // pointers have passed. A word that begins with a line end counts as absent, just like an
    // empty one: argc 1 with a lone newline in argv[0] gives false.
    return argc > i && argv != nullptr && argv[i] != nullptr && argv[i][0] != '\0' &&
           argv[i][0] != '\n' && argv[i][0] != '\r';
}

void rrc_cmd(void*, int argc, char** argv) {
    DeviceRrc* rrc = role();
    if (rrc == nullptr)
        return;
    const char* usage = "usage: rrc [rnti] [link] [detail] (ex rrc [0x1] [0] [1])\n";
    // Printing the usage is no exit: without arguments the command goes on with n = 0.
    if (!has_arg(argc, argv, 0))
        mw_printf("%s", usage);
    // n counts the leading arguments and stops at the first gap, so a present first word, an empty
    // second and a present third give 1, not 3.
    const int n = !has_arg(argc, argv, 0)   ? 0
                  : !has_arg(argc, argv, 1) ? 1
                  : !has_arg(argc, argv, 2) ? 2
                                            : 3;
    long long rnti = 0xFFFF, link = 255, detail = 0;
    // The limits match the types Show takes, so the casts below drop no bits once the three calls
    // have accepted their words.
    if (!mw_cmd_arg("rrc", usage, "rnti", n, argv, 0, 16, 0, UINT16_MAX, 0xFFFF, &rnti) ||
        !mw_cmd_arg("rrc", usage, "link", n, argv, 1, 10, 0, UINT8_MAX, 255, &link) ||
        !mw_cmd_arg("rrc", usage, "detail", n, argv, 2, 10, 0, UINT8_MAX, 0, &detail))
        return;
    rrc->Show(static_cast<uint16_t>(rnti), static_cast<uint8_t>(link),
              static_cast<uint8_t>(detail));
}

void show_sys_cmd(void*, int, char**) {
    DeviceRrc* rrc = role();
    if (rrc == nullptr)
        return;
    mw_printf("\n================System=====================\n");
    rrc->m_devDB.Show();
    mw_printf("\n================MIB======================================\n");
    rrc->_mib.Show();
}

void update_db_cmd(void*, int, char**) {
    if (DeviceRrc* rrc = role())
        rrc->read_device_config();
}

void sps_sfn_cmd(void*, int argc, char** argv) {
    DeviceRrc* rrc = role();
    if (rrc == nullptr)
        return;
    RrcContext* own = rrc->m_ctxt;
    if (own == nullptr) {
        mw_printf("m_ctxt=NULL\n");
        return;
    }
    if (!has_arg(argc, argv, 0)) {
        mw_printf("sps_sfn sfn\n");
        return;
    }
    // A frame number of 16 bits, read whole: anything else changes nothing.
    long long sfn = 0;
    if (!mw_cmd_arg("sps_sfn", "sps_sfn sfn\n", "sfn", argc, argv, 0, 10, INT16_MIN, INT16_MAX, 0,
                    &sfn))
        return;
    // The command is a toggle. The number must parse either way but is used only when switching
    // on: from m_vorel_attach 0, "sps_sfn 100" stores 1 and 100, and the same line again stores 0
    // and -1.
    if (own->m_vorel_attach) {
        own->m_vorel_attach = 0;
        rrc->m_sps_trig_sfn = -1;
    } else {
        own->m_vorel_attach = 1;
        rrc->m_sps_trig_sfn = static_cast<int16_t>(sfn);
    }
    mw_printf("vorel_attach=%d m_sps_trig_sfn=%d\n", own->m_vorel_attach, rrc->m_sps_trig_sfn);
}

void set_relay_master_cmd(void*, int, char**) {
    DeviceRrc* rrc = role();
    // Without a connected own context the command does nothing and prints nothing.
    if (rrc != nullptr && rrc->m_ctxt != nullptr && rrc->m_ctxt->m_state == RRC_CONNECTED)
        rrc->proc_rrc_mac_relay_master_req();
}

void rel_cmd(void*, int argc, char** argv) {
    DeviceRrc* rrc = role();
    if (rrc == nullptr)
        return;
    if (!has_arg(argc, argv, 0)) {
        mw_printf("rel rnti\n");
        return;
    }
    long long rnti = 0;
    if (!mw_cmd_arg("rel", "rel rnti\n", "rnti", argc, argv, 0, 16, 0, UINT16_MAX, 0, &rnti))
        return;
    rrc->MakeRrcReleaseRequest(static_cast<uint16_t>(rnti));
}

void sync_test_cmd(void*, int argc, char** argv) {
    // A mode is 0 to 3: any other word is refused and the mode stays.
    long long v = 0;
    // A bare sync_test stops at the first half of the condition with v still 0, so it sets mode 0
    // rather than merely showing the mode. The print after it shows the mode in force, also after
    // a refused word.
    if (!has_arg(argc, argv, 0) ||
        mw_cmd_arg("sync_test", nullptr, "mode", argc, argv, 0, 10, 0, 3, 0, &v))
        is_sync_test = static_cast<int>(v);
    mw_printf("is_sync_test=%d\n", is_sync_test);
}

void show_msg6_cmd(void*, int, char**) {
    if (DeviceRrc* rrc = role())
        rrc->m_rrcConnectionConfiguration.Show();
}

}  // namespace

void DeviceRrc::RegisterCommand() {
    // The handlers ignore their void* argument and look the role up themselves, so registration
    // passes null and binds no object.
    MwShell* shell = MwShell::Instance();
    if (shell == nullptr)
        return;
    shell->RegisterCommand(nullptr, rrc_cmd, "rrc", "show rrc");
    shell->RegisterCommand(nullptr, show_sys_cmd, "show_sys", "show db");
    shell->RegisterCommand(nullptr, update_db_cmd, "update_db", "update_db");
    shell->RegisterCommand(nullptr, sps_sfn_cmd, "sps_sfn", "sps_sfn");
    shell->RegisterCommand(nullptr, set_relay_master_cmd, "set_relay_master", "set");
    shell->RegisterCommand(nullptr, rel_cmd, "rel", "");
    shell->RegisterCommand(nullptr, sync_test_cmd, "sync_test", "");
    shell->RegisterCommand(nullptr, show_msg6_cmd, "show_msg6", "show msg6");
}
