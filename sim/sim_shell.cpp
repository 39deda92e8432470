/*
 * Compares a command text with a fixed list of sscanf formats, runs the one that fits on the
 * board's models and returns its exit status. A text of the right form but with an unaccepted
 * value falls through the remaining formats to the refusal at the end, which returns -1. What the
 * command would output goes to *out, while error messages are printed on the process's own stdout.
 */
#include "sim_shell.h"

#include <stdio.h>
#include <string.h>

#include "pinwire_ioctl.h"
#include "sim_board.h"
#include "sim_modules.h"

namespace {

// sscanf that must consume the whole command.
template <typename... Args>
bool match(const std::string& cmd, const char* format, int fields, Args*... args) {
    // %n stores how far the scan got and is not counted in sscanf's result. If the text after the
    // last field differs, it is not reached and n stays -1; if text is left over, n falls short of
    // the size. "ls /a /b" stops at 5 of 8 characters and does not match.
    int n = -1;
    std::string f = std::string(format) + "%n";
    int got = sscanf(cmd.c_str(), f.c_str(), args..., &n);
    return got == fields && n == static_cast<int>(cmd.size());
}

std::string module_name(const std::string& path) {
    // Gives "pinwire" for "/lib/pinwire.ko". Without a slash, rfind returns npos and adding 1
    // wraps to 0, which keeps the whole string.
    std::string base = path.substr(path.rfind('/') + 1);
    return base.substr(0, base.find('.'));
}

int insmod(const std::string& path) {
    SimBoard& b = SimBoard::Instance();
    if (!b.ModuleFileExists(path)) {
        printf("insmod: ERROR: could not load module %s: No such file or directory\n",
               path.c_str());
        return 1;
    }
    std::string name = module_name(path);
    if (b.ModuleLoaded(name)) {
        printf("insmod: ERROR: could not insert module %s: File exists\n", path.c_str());
        return 1;
    }
    if (name == "pinwire") {
        int r = sim_insmod_pinwire(PINWIRE_MAJOR);
        if (r != 0) {
            printf("insmod: ERROR: could not insert module %s: %s\n", path.c_str(), strerror(-r));
            return 1;
        }
        return 0;
    }
    b.SetModuleLoaded(name, true);  // a module with no behaviour on this board
    return 0;
}

}  // namespace

int sim_shell_run(const std::string& cmd, std::string* out) {
    SimBoard& b = SimBoard::Instance();
    SimGpioSysfs& gpio = b.Sysfs();
    out->clear();
    int n1 = 0;
    int n2 = 0;
    unsigned int major = 0;
    unsigned int minor = 0;
    char word[128] = "";

    if (match(cmd, "test ! -e /sys/class/gpio/gpio%d/value && echo %d > /sys/class/gpio/export", 2,
              &n1, &n2) &&
        n1 == n2) {
        // An existing value file makes the test fail and the && skips the echo, hence status 1.
        if (gpio.Exported(n1)) {
            return 1;
        }
        return gpio.Export(n1) == 0 ? 0 : 1;
    }
    if (match(cmd, "echo %d > /sys/class/gpio/export", 1, &n1)) {
        return gpio.Export(n1) == 0 ? 0 : 1;
    }
    if (match(cmd, "echo %3s > /sys/class/gpio/gpio%d/direction", 2, word, &n1) &&
        (strcmp(word, "out") == 0 || strcmp(word, "in") == 0)) {
        return gpio.SetDirection(n1, strcmp(word, "out") == 0) == 0 ? 0 : 1;
    }
    // The first number is the level and the second the line.
    if (match(cmd, "echo %d > /sys/class/gpio/gpio%d/value", 2, &n1, &n2) && (n1 == 0 || n1 == 1)) {
        return gpio.SetValue(n2, n1) == 0 ? 0 : 1;
    }
    if (match(cmd, "cat /sys/class/gpio/gpio%d/value", 1, &n1)) {
        int level;
        if (gpio.Value(n1, &level) != 0) {
            return 1;
        }
        *out = level ? "1\n" : "0\n";
        return 0;
    }
    if (match(cmd, "cat /sys/class/gpio/gpio%d/direction", 1, &n1)) {
        bool output;
        if (gpio.Direction(n1, &output) != 0) {
            return 1;
        }
        *out = output ? "out\n" : "in\n";
        return 0;
    }
    if (match(cmd, "ls %127s", 1, word) && word[0] == '/') {
        if (!b.ModuleFileExists(word)) {
            return 2;
        }
        *out = std::string(word) + "\n";
        return 0;
    }
    if (match(cmd, "lsmod | grep %63s | awk '{print $1}'", 1, word)) {
        for (const std::string& m : b.LoadedModules()) {
            if (m.find(word) != std::string::npos) {
                *out += m + "\n";
            }
        }
        // Zero even when nothing matched, since a pipeline's status is that of its last command,
        // awk.
        return 0;
    }
    if (match(cmd, "insmod %127s", 1, word) && word[0] == '/') {
        return insmod(word);
    }
    if (match(cmd, "mknod %127s c %u %u", 3, word, &major, &minor) &&
        strncmp(word, "/dev/", 5) == 0) {
        return b.MakeNode(word, major, minor) == 0 ? 0 : 1;
    }
    printf("sim board: refused command \"%s\"\n", cmd.c_str());
    fflush(stdout);
    return -1;
}
