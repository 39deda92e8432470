/*
 * Holds the parameter record g_device_param and moves it between memory and the derived class's
 * storage, on shell commands, at a check or at a factory reset. Changes are made in memory first:
 * WriteEnable sets a mark, and WriteBack calls the derived Write only while that mark is set. Code
 * that changes the record must therefore set the mark before WriteBack, or the change stays in
 * memory. The command handlers get the store through the object pointer that RegisterCommand hands
 * to the shell.
 */
#include "vorel_flash.h"

#include <string.h>

#include <new>
#include <string>

#include "device_param_text.h"
#include "device_rrc.h"
#include "mw_alloc.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "vorel_flash_linux.h"

Kesa_device_param_t g_device_param;
VorelFlash* VorelFlash::_instance = nullptr;

namespace {

// A function-local static is built on the first call, so the lock is ready even when Instance is
// called during static initialization.
MwMutex& instance_mutex() {
    static MwMutex m;
    return m;
}

// The factory reset's line on the DDC print block.
constexpr int kDdcBlock = 5;
constexpr int32_t kFactoryResetMask = 1 << 26;

VorelFlash* store_of(void* object) {
    return static_cast<VorelFlash*>(object);
}

void wrpa_cmd(void* object, int, char**) {
    if (VorelFlash* f = store_of(object)) {
        // Without the mark WriteBack would return at once; this command writes the record even
        // when nothing changed.
        f->WriteEnable();
        f->WriteBack();
    }
}

void rdpa_cmd(void* object, int, char**) {
    if (VorelFlash* f = store_of(object))
        f->Read();
}

// An argument as given, without the line end the shell leaves on the last one.
std::string word_of(const char* arg) {
    std::string w = arg;
    while (!w.empty() && (w.back() == '\n' || w.back() == '\r'))
        w.pop_back();
    return w;
}

void spa_cmd(void* object, int argc, char** argv) {
    VorelFlash* f = store_of(object);
    if (f == nullptr)
        return;
    // The arguments count without the command's name: argv[0] is the key and argv[1] the value.
    // Any other count just shows the record.
    if (argc != 2) {
        f->Show();
        return;
    }
    std::string key = word_of(argv[0]);
    std::string value = word_of(argv[1]);
    std::string confirmation;
    const DeviceParamLine set =
        device_param_set(&g_device_param, key.c_str(), value.c_str(), &confirmation);
    if (set == DEVICE_PARAM_LINE_NO_KEY) {
        mw_printf("argv[0]=%s argv[1]=%s\n", key.c_str(), value.c_str());
        return;
    }
    // A refused value ends here, before the device role reads its settings again and before the
    // record is written.
    if (set == DEVICE_PARAM_LINE_BAD) {
        mw_puts(confirmation.c_str());
        return;
    }
    mw_puts(confirmation.c_str());
    // A device role reads its settings again; kesagw's RRC is the gateway role, which has none.
    // The slot is only asked: a role is never made here.
    Rrc* rrc = *Rrc::Instance();
    if (DeviceRrc* device = rrc != nullptr ? rrc->device_role() : nullptr)
        device->read_device_config(g_device_param);
    f->WriteEnable();
    f->WriteBack();
}

void shpa_cmd(void* object, int, char**) {
    if (VorelFlash* f = store_of(object))
        f->Show();
}

void init_pa_cmd(void* object, int, char**) {
    if (VorelFlash* f = store_of(object)) {
        // Init sets the mark itself, so WriteBack can follow directly.
        f->Init();
        f->WriteBack();
    }
}

void er_pa_cmd(void* object, int, char**) {
    // Fills only the record in memory with 0xFF. No mark is set and nothing is written here, so
    // the kept record stays until a later write.
    if (store_of(object) != nullptr)
        memset(&g_device_param, 0xFF, sizeof(g_device_param));
}

}  // namespace

VorelFlash::VorelFlash() : is_write_flash_enable(0) {
    RegisterCommand();
}

VorelFlash::~VorelFlash() {}

VorelFlash* VorelFlash::Instance() {
    MwLockGuard lock(instance_mutex());
    if (_instance == nullptr) {
        VorelFlash_Linux* f = new (std::nothrow) VorelFlash_Linux();
        if (f != nullptr)
            i_new(f, sizeof(*f), __FILE__, __func__, __LINE__);
        _instance = f;
    }
    return _instance;
}

void VorelFlash::ReleaseInstance() {
    MwLockGuard lock(instance_mutex());
    if (_instance != nullptr) {
        // The size has to be that of the class Instance allocated and reported to i_new, not of
        // the base class.
        i_delete(_instance, sizeof(VorelFlash_Linux), __func__, __LINE__);
        delete _instance;
        _instance = nullptr;
    }
}

void VorelFlash::RegisterCommand() {
    MwShell* shell = MwShell::Instance();
    if (shell == nullptr)
        return;
    shell->RegisterCommand(this, wrpa_cmd, "wrpa", "write");
    shell->RegisterCommand(this, rdpa_cmd, "rdpa", "read");
    shell->RegisterCommand(this, spa_cmd, "spa", "set");
    shell->RegisterCommand(this, shpa_cmd, "shpa", "show");
    shell->RegisterCommand(this, init_pa_cmd, "init_pa", "init");
    shell->RegisterCommand(this, er_pa_cmd, "er_pa", "erase");
}

void VorelFlash::Init() {
    mw_printf("VorelFlash::Init\n");
    device_param_set_factory(&g_device_param);
    WriteEnable();
}

void VorelFlash::FactoryReset() {
    // Init overwrites the whole parameter set with factory values, so the id is saved first and
    // put back into both id fields afterwards.
    uint32_t equipment_id = g_device_param.equipment_id;
    mw_printf("%s]\n", __func__);
    Init();
    g_device_param.equipment_id = equipment_id;
    g_device_param.mon_svc_id = equipment_id;
    WriteEnable();
    WriteBack();
}

int VorelFlash::Check() {
    if (g_device_param.head != KESA_DEVICE_PARAM_HEAD) {
        Init();
        Show();
    }
    // Runs after the marker check, so it sees the version that Init left when the marker was
    // missing.
    if (g_device_param.ver < KESA_DEVICE_PARAM_VER) {
        uint32_t equipment_id = g_device_param.equipment_id;
        Init();
        g_device_param.ver = KESA_DEVICE_PARAM_VER;
        g_device_param.equipment_id = equipment_id;
        g_device_param.mon_svc_id = equipment_id;
        WriteEnable();
    }
    Show();
    // Writes only if a branch above, or an earlier change, set the mark; a current record causes
    // no write.
    WriteBack();
    return 0;
}

void VorelFlash::WriteEnable() {
    is_write_flash_enable = 1;
}

int VorelFlash::WriteBack() {
    if (is_write_flash_enable == 0)
        return 0;
    if (Write() != 0)
        return -1;
    // Cleared only after a successful Write, so after a failure the next WriteBack tries again.
    is_write_flash_enable = 0;
    return 0;
}

void VorelFlash::Show() {
    // Sized for the record as it is: every value at its longest still shows whole.
    int length = device_param_show_text(g_device_param, nullptr, 0);
    if (length < 0)
        return;
    // The first call only measures the text; the extra byte is for its terminator, so a length of
    // 900 takes 901 bytes.
    size_t size = static_cast<size_t>(length) + 1;
    char* text = static_cast<char*>(d_malloc(size, 0, __func__, __LINE__));
    if (__chk_malloc_null(text, __func__) != 0)
        return;
    device_param_show_text(g_device_param, text, size);
    mw_puts(text);
    d_free(text, size, 0, __func__, __LINE__);
}

void VorelResetFactoryFlash() {
    mw_print(kDdcBlock, kFactoryResetMask, "%s]", __func__);
    // With no memory for the store, Instance gives null and the reset does nothing beyond its
    // print line.
    if (VorelFlash* f = VorelFlash::Instance())
        f->FactoryReset();
}
