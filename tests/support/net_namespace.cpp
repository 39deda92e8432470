/*
 * Moves the test process into a network namespace of its own and brings up its loopback interface,
 * so that ports bound there do not clash with the host's. Children started afterwards inherit the
 * namespace. A failure is returned with its reason in why, which must not be null.
 */
#include "net_namespace.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool write_file(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool enter_new_net_namespace(std::string* why);

}  // namespace

bool enter_own_net_namespace(std::string* why) {
    // Once per process: a second namespace would leave behind what the test set up in the first.
    static bool entered = false;
    if (entered)
        return true;
    // Only success is remembered: after a failure the next call tries again.
    entered = enter_new_net_namespace(why);
    return entered;
}

namespace {
bool enter_new_net_namespace(std::string* why) {
    // Read before unshare: in a new user namespace without a map these calls no longer give the
    // outer ids.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            *why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
            return false;
        }
    } else {
        // Without root, a new user namespace is what grants the right to make a network one.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            *why = std::string("unshare(CLONE_NEWUSER|CLONE_NEWNET): ") + strerror(errno);
            return false;
        }
        // The kernel refuses an unprivileged gid_map until setgroups is denied.
        write_file("/proc/self/setgroups", "deny");
        // For uid 1000 the line is "0 1000 1": root inside stands for 1000 outside, for one id.
        if (!write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
            !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
            *why = "uid_map/gid_map not written";
            return false;
        }
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        *why = std::string("socket: ") + strerror(errno);
        return false;
    }
    ifreq ifr;
    memset(&ifr, 0, sizeof(ifr));
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // A new namespace starts with lo down; its flags are read first so that IFF_UP is added to
    // them.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (!ok)
        *why = std::string("loopback not brought up: ") + strerror(errno);
    close(fd);
    return ok;
}
}  // namespace
