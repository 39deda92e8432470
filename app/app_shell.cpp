// app's console commands: test traffic towards devices (test data, returns, shell lines),
// parameter queries and releases, and the status dumps. They run in the "shell" thread.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "app.h"
#include "app_nidd.h"
#include "app_print.h"
#include "app_test_payload.h"
#include "app_timer.h"
#include "app_vorel.h"
#include "mw_number.h"
#include "mw_shell.h"

#define APP_BUILD_NUMBER 9
#define APP_T_DATA_DEFAULT_TIMEOUT 100
#define APP_DEV_REL_DELAY 50
#define APP_GET_PARAM_DELAY 50
#define APP_MAX_TEST_LEN 8192
// A C-RNTI is 16 bits.
#define APP_MAX_RNTI 0xFFFF
// The shortest period of "prd_get_param", in ms: each round asks every device for its
// parameters over the air and each answers with its own uplink, which take the air for several
// 100 ms subframes; a shorter period puts the next round out before the last one's answers are
// in (a period of 0 ran at every 50 ms tick without end).
#define APP_MIN_PARAM_PERIOD 1000

namespace {

// The commands reach the App of the moment through gApp.
App* app_of(void*) {
    return gApp;
}

// The number word i of the line holds, whole in base and from least to most (fallback when
// there is no such word), or false after a line saying why nothing is done.
bool word_arg_from(const char* cmd, const char* what, int argc, char** argv, int i, int base,
                   uint32_t fallback, uint32_t least, uint32_t most, uint32_t* value) {
    *value = fallback;
    if (i >= argc || argv[i] == nullptr)
        return true;
    // The line's last word may carry its line end.
    const char* w = argv[i];
    const size_t len = strcspn(w, "\r\n");
    long long v = 0;
    if (!mw_whole_number(w, len, base, least, most, &v)) {
        mw_printf("%s] %s=%.*s is not a %s number from %u to %u, nothing done\n", cmd, what,
                  len < 24 ? static_cast<int>(len) : 24, w, base == 16 ? "hexadecimal" : "decimal",
                  least, most);
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool word_arg(const char* cmd, const char* what, int argc, char** argv, int i, int base,
              uint32_t fallback, uint32_t most, uint32_t* value) {
    return word_arg_from(cmd, what, argc, argv, i, base, fallback, 0, most, value);
}

// A line with more words than the command takes is refused whole, with a line.
bool no_more_words(const char* cmd, int argc, char** argv, int takes) {
    if (argc <= takes)
        return true;
    const char* w = argv[takes] != nullptr ? argv[takes] : "";
    const size_t len = strcspn(w, "\r\n");
    mw_printf("%s] takes %d words, \"%.*s\" is one more, nothing done\n", cmd, takes,
              len < 24 ? static_cast<int>(len) : 24, w);
    return false;
}

// A test payload's length: at least its header, at most 8192 (above 8191 is 8192).
uint32_t clamp_len(uint32_t len) {
    if (len < APP_DUMMY_HDR_LEN)
        return APP_DUMMY_HDR_LEN;
    return len > APP_MAX_TEST_LEN - 1 ? APP_MAX_TEST_LEN : len;
}

// A stack id of 0 takes the first used entry's.
uint32_t device_or_first(App* app, uint32_t rnti) {
    return rnti != 0 ? rnti : app->get_first_active_rnti();
}

void print_rule() {
    char rule[62];
    memset(rule, '=', 61);
    rule[61] = '\0';
    mw_printf("%s\n", rule);
}

void ver_cmd(void*, int, char**) {
    mw_printf("\n");
    print_rule();
    mw_printf("\tDevice ");
    mw_printf(" DATA=%s[%s] Build=%04d\n", __DATE__, __TIME__, APP_BUILD_NUMBER);
    print_rule();
}

void dev_rel_cmd(void* object, int argc, char** argv) {
    if (argc < 1) {
        mw_printf("usage: dev_rel [rnti] (ex: dev_rel [0/rnti])\n");
        return;
    }
    uint32_t rnti = 0;
    if (!no_more_words("dev_rel", argc, argv, 1) ||
        !word_arg("dev_rel", "rnti", argc, argv, 0, 16, 0, APP_MAX_RNTI, &rnti))
        return;
    app_of(object)->start_T_device_release(rnti, APP_DEV_REL_DELAY);
}

void get_param_cmd(void* object, int argc, char** argv) {
    if (argc < 2) {
        mw_printf("usage: get_param [rnti] [param_num] (ex: get_param [0/rnti] [%d])\n",
                  APP_GET_PARAM_NUM);
        return;
    }
    uint32_t rnti = 0, num = 0;
    if (!no_more_words("get_param", argc, argv, 2) ||
        !word_arg("get_param", "rnti", argc, argv, 0, 16, 0, APP_MAX_RNTI, &rnti) ||
        !word_arg_from("get_param", "param_num", argc, argv, 1, 10, 0, 1, APP_GET_PARAM_NUM, &num))
        return;
    app_of(object)->start_T_get_param(rnti, num, APP_GET_PARAM_DELAY, 1);
}

void prd_get_param_cmd(void* object, int argc, char** argv) {
    if (argc < 3) {
        mw_printf(
            "usage: prd_get_param rnti param_num timeout (ex: prd_get_param [0/rnti] [%d] "
            "[timeout])\n",
            APP_GET_PARAM_NUM);
        return;
    }
    // A line that is not the command's form changes nothing, a running query included.
    uint32_t rnti = 0, num = 0, timeout = 0;
    if (!no_more_words("prd_get_param", argc, argv, 3) ||
        !word_arg("prd_get_param", "rnti", argc, argv, 0, 16, 0, APP_MAX_RNTI, &rnti) ||
        !word_arg_from("prd_get_param", "param_num", argc, argv, 1, 10, 0, 1, APP_GET_PARAM_NUM,
                       &num) ||
        !word_arg_from("prd_get_param", "timeout", argc, argv, 2, 10, 0, APP_MIN_PARAM_PERIOD,
                       UINT32_MAX, &timeout))
        return;
    App* app = app_of(object);
    if (app->T_get_param != nullptr) {
        app->stop_T_get_param(__func__, __LINE__);
        return;
    }
    app->start_T_get_param(rnti, num, timeout, 0);
}

void app_cmd(void* object, int argc, char**) {
    if (argc < 1)
        mw_printf("usage: app\n");
    app_of(object)->show_info();
}

// A count held to its most, with a line when it is above.
uint32_t bound_count(const char* cmd, const char* name, uint32_t v, uint32_t most) {
    if (v <= most)
        return v;
    mw_printf("%s] %s=%u above %u, %u taken\n", cmd, name, v, most, most);
    return most;
}

void sad_cmd(void* object, int argc, char** argv) {
    if (argc < 1)
        mw_printf(
            "usage: sad [rnti] [num] [len] [timeout] [repeat] (ex: sad [1] [100] [512] [%d] "
            "[1])\n",
            APP_T_DATA_DEFAULT_TIMEOUT);
    App* app = app_of(object);
    app_test_req_t req = {};
    if (!word_arg("sad", "rnti", argc, argv, 0, 16, 0, UINT32_MAX, &req.rnti) ||
        !word_arg("sad", "num", argc, argv, 1, 10, 10, UINT32_MAX, &req.num) ||
        !word_arg("sad", "len", argc, argv, 2, 10, 60, UINT32_MAX, &req.len) ||
        !word_arg("sad", "timeout", argc, argv, 3, 10, APP_T_DATA_DEFAULT_TIMEOUT, UINT32_MAX,
                  &req.timeout) ||
        !word_arg("sad", "repeat", argc, argv, 4, 10, 1, UINT32_MAX, &req.repeat))
        return;
    req.rnti = device_or_first(app, req.rnti);
    // The 16-byte header always fits: a shorter length is held to it.
    req.len = clamp_len(req.len);
    mw_printf("sad rnti=0x%x num=%d len=%d timeout=%d\n", req.rnti, req.num, req.len, req.timeout);
    if (req.rnti == 0) {
        mw_printf("%s] rnti=0 so return\n", __func__);
        return;
    }
    // A cycle's payloads go out in one expiry: their count is held, so the App task is never
    // kept from DDC's messages for long.
    req.repeat = bound_count("sad", "repeat", req.repeat, APP_MAX_TEST_REPEAT);
    AppTimer::put_test_req(app, APP_TEST_DATA_REQ, req);
}

void tad_cmd(void* object, int, char**) {
    mw_printf("stop_app_data\n");
    AppTimer::put_test_req(app_of(object), APP_TEST_STOP_REQ, app_test_req_t{});
}

void ad_cmd(void* object, int argc, char** argv) {
    mw_printf(
        "usage: ad [rnti] [num] [len] [return_ms] [max_send] (ex: ad [1] [10] [512] [0] "
        "[0])\n");
    App* app = app_of(object);
    app_test_req_t req = {};
    // The return wait and the count of sends travel in 16-bit fields of the payload's header.
    if (!word_arg("ad", "rnti", argc, argv, 0, 16, 0, UINT32_MAX, &req.rnti) ||
        !word_arg("ad", "num", argc, argv, 1, 10, 1, UINT32_MAX, &req.num) ||
        !word_arg("ad", "len", argc, argv, 2, 10, 60, UINT32_MAX, &req.len) ||
        !word_arg("ad", "return_ms", argc, argv, 3, 10, 100, UINT16_MAX, &req.return_ms) ||
        !word_arg("ad", "max_send", argc, argv, 4, 10, UINT16_MAX, UINT16_MAX, &req.max_send))
        return;
    req.rnti = device_or_first(app, req.rnti);
    req.len = clamp_len(req.len);
    mw_printf("ad rnti=0x%x num=%d data_leng=%d return_wait_ms=%d max_cnt=%d\n", req.rnti, req.num,
              req.len, req.return_ms, req.max_send);
    req.num = bound_count("ad", "num", req.num, APP_MAX_TEST_RETURN_NUM);
    AppTimer::put_test_req(app, APP_TEST_RETURN_REQ, req);
}

void devcmd_cmd(void* object, int argc, char** argv) {
    if (argc < 2) {
        mw_printf("usage: devcmd rnti command (ex: devcmd 0x1 pt)\n");
        return;
    }
    App* app = app_of(object);
    uint32_t rnti = 0;
    if (!word_arg("devcmd", "rnti", argc, argv, 0, 16, 0, UINT32_MAX, &rnti))
        return;
    rnti = device_or_first(app, rnti);
    mw_printf("app_shell rnti=0x%x cmd=", rnti);
    for (int i = 1; i < argc; i++)
        mw_printf("%s ", argv[i]);
    mw_printf("\n");
    if (rnti == 0) {
        mw_printf("%s] rnti=0 so return\n", __func__);
        return;
    }
    const std::vector<uint8_t> pdu = app_build_shell_cmd(argc - 1, argv + 1);
    AppVorel* v = app->m_vorelInterface;
    const uint32_t n = static_cast<uint32_t>(pdu.size());
    if (app->is_master_app_mode())
        v->SndDataRequest(rnti, pdu.data(), n, v->ddc_ip(), v->ddc_port());
    else
        v->SndSvcDataRequest(rnti, pdu.data(), n, v->ddc_ip(), v->ddc_port());
}

void logid_cmd(void* object, int argc, char** argv) {
    App* app = app_of(object);
    if (argc >= 1) {
        uint32_t id = 0;
        if (!word_arg("logid", "equip_id", argc, argv, 0, 16, 0, UINT32_MAX, &id))
            return;
        app->m_log_print_equip_id = id;
    } else
        mw_printf("usage: logid equip_id (ex: logid 0x25)\n");
    mw_printf("log_print_equip_id=0x%08x\n", app->m_log_print_equip_id);
}

void svc_dereg_cmd(void* object, int, char**) {
    mw_printf("usage: svc_dereg (ex: svc_dereg)\n");
    AppVorel* v = app_of(object)->m_vorelInterface;
    v->SndSvcDeregRequest(v->ddc_ip(), v->ddc_port());
}

void per_cmd(void* object, int, char**) {
    App* app = app_of(object);
    app->dummy_data_rcv_count = 0;
    app->dummy_data_snd_count = 0;
    app->dummy_data_cnf_count = 0;
    app->init_rnti_reg_info__seq_idx();
    mw_printf("dummy_data_rcv_count = %d\n", app->dummy_data_rcv_count);
    mw_printf("dummy_data_snd_count = %d\n", app->dummy_data_snd_count);
    mw_printf("dummy_data_cnf_count = %d\n", app->dummy_data_cnf_count);
    // The command line's mutex is held: the lines run directly.
    MwShell::_InputCommandProc_nolock("apdm app txd/tmr 0\n");
    MwShell::_InputCommandProc_nolock("apm app per 1\n");
}

void ipp_cmd(void* object, int, char**) {
    app_of(object)->m_niddInterface->pool().show();
}

}  // namespace

void App::RegisterShellCommands() {
    struct Command {
        ShellCallBack func;
        const char* name;
        const char* comment;
    };
    static const Command commands[] = {
        {ver_cmd, "ver", "show version"},
        {dev_rel_cmd, "dev_rel", "dev_rel [rnti] (ex: app_rel [0/rnti])"},
        {get_param_cmd, "get_param", "get_param [rnti] [type] (ex: get_param [1] [1])"},
        {prd_get_param_cmd, "prd_get_param", "prd_get_param rnti(0) pa_num(18) timeout"},
        {app_cmd, "app", "show ddc_info"},
        {sad_cmd, "sad",
         "sad [rnti] [num] [len] [timeout] [repeat] (ex: sad [1] [100] [512] [500] [1]"},
        {tad_cmd, "tad", "tad"},
        {ad_cmd, "ad", "ad [rnti] [num] [len] [return_ms] [max_send]"},
        {devcmd_cmd, "devcmd", "devcmd rnti command"},
        {logid_cmd, "logid", "logid equip_id"},
        {svc_dereg_cmd, "svc_dereg", "svc_dereg"},
        {per_cmd, "per", "per test"},
        {ipp_cmd, "ipp", "show ip pool"},
    };
    for (const Command& c : commands)
        MwShell::Instance()->RegisterCommand(nullptr, c.func, c.name, c.comment);
}
