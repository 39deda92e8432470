#include "kesagw_run.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "net_namespace.h"

namespace fs = std::filesystem;

KesagwRun::KesagwRun(const std::string& program, const std::string& parent) {
    // kesagw binds fixed ports (50000, 20000), which a start-up that cannot bind them ends on:
    // each test's kesagw has them to itself. Where no namespace can be had the host's are
    // tried.
    std::string why;
    enter_own_net_namespace(&why);
    std::string tmpl = parent + "/kesagw_run_XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) {
        throw std::runtime_error("cannot make a run directory in " + parent + ": " +
                                 strerror(errno));
    }
    dir_ = tmpl;
    try {
        fs::create_directories(dir_ + "/config");
        fs::create_directories(dir_ + "/root");
        for (const auto& e : fs::directory_iterator(KESA_DEFAULT_CONFIG_DIR)) {
            fs::copy_file(e.path(), dir_ + "/config/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        }
        // The program is started through a link in the run directory, so that its own directory
        // (and with it config/) is the run directory.
        fs::create_symlink(program, dir_ + "/kesagw");
        for (const char* m : {"pinwire.ko_v6", "dev_kesa_int.ko"}) {
            std::ofstream(dir_ + "/root/" + m) << "stand-in module\n";
        }
    } catch (...) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw;
    }
}

KesagwRun::~KesagwRun() {
    std::error_code ec;
    if (!dir_.empty())
        fs::remove_all(dir_, ec);
}

void KesagwRun::WriteConfig(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/config/" + name) << text;
}

void KesagwRun::RemoveModuleFile(const std::string& name) {
    std::error_code ec;
    fs::remove(dir_ + "/root/" + name, ec);
}

namespace {
constexpr int kNobody = 65534;
}

int KesagwRun::StartAsUser(const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    std::error_code ec;
    // A copy of the program, so that the user need not reach the build directory.
    fs::path link = dir_ + "/kesagw";
    fs::path target = fs::read_symlink(link, ec);
    if (!ec) {
        fs::remove(link, ec);
        fs::copy_file(target, link, ec);
    }
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
        if (e.is_symlink())
            continue;
        fs::permissions(e.path(), fs::perms::all, fs::perm_options::add, ec);
    }
    fs::permissions(dir_, fs::perms::all, fs::perm_options::add, ec);
    uid_ = kNobody;
    int rc = Start(args, env);
    uid_ = -1;
    return rc;
}

int KesagwRun::Start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv = {dir_ + "/kesagw"};
    argv.insert(argv.end(), args.begin(), args.end());
    // No simulated devices on the air unless the test asks for them.
    std::vector<std::string> full = {"TOLMEX_SN=KSGA2012", "-KESA_AIR_DEVICES"};
    full.insert(full.end(), env.begin(), env.end());
    // Run from another directory: the program finds its files by its own path.
    return proc_.Start(argv, "/", full, uid_);
}
