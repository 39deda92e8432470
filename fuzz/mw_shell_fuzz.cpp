// The console shell: the input is what a console (or the configuration replay) types, read by
// MwShell::ConsoleLoop line by line and also run whole as one command line. The middleware's own
// commands are registered (print masks, thread, pool, timer and debug reports), and a probe
// command checks what every command is handed: at most six arguments, each cut within its
// buffer, none holding the separator.
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "mw_init.h"
#include "mw_shell.h"

namespace {

void probe(void*, int argc, char** argv) {
    FUZZ_CHECK(argc >= 0 && argc <= MW_CMD_MAX_ARGS, "mw_shell: argc=%d", argc);
    for (int i = 0; i < argc; i++) {
        const size_t n = strnlen(argv[i], MW_CMD_ARG_SIZE);
        FUZZ_CHECK(n > 0 && n < MW_CMD_ARG_SIZE, "mw_shell: argument %d of %zu characters", i, n);
        FUZZ_CHECK(strchr(argv[i], ' ') == nullptr, "mw_shell: argument %d holds a space", i);
    }
}

}  // namespace

void fuzz_target_init() {
    MwInit::Instance();
    MwShell::Instance()->RegisterCommand(nullptr, probe, "fz", "probe");
    MwShell::Instance()->RegisterCommand(nullptr, probe, "fz_long_name_probe", "probe");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzMemFile file;
    file.Write(data, size);
    FILE* fp = fopen(file.path(), "r");
    FUZZ_CHECK(fp != nullptr, "mw_shell: the input cannot be opened");
    MwShell::Instance()->ConsoleLoop(fp);
    fclose(fp);
    // The same bytes as one line, up to the first NUL as a C string ends there.
    const std::string line(reinterpret_cast<const char*>(data), size);
    MwShell::InputCommandProc(line.c_str());
    return 0;
}
