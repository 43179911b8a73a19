/*
 * Moves the calling thread into a fresh network namespace and raises its loopback interface
 * through a throwaway datagram socket, turning errno of the failed step into text.
 */
#include "ownnetwork.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString errnoText(const char *step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool enterOwnNetworkNamespace(QString *why)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        *why = errnoText("unshare(CLONE_NEWNET), which needs root");
        return false;
    }
    // A new namespace has its loopback interface down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = errnoText("socket");
        return false;
    }
    ifreq request{};
    // The zeroed request and the limit of IFNAMSIZ - 1 keep the name terminated.
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        // SIOCSIFFLAGS replaces the whole set, so IFF_UP is added to the flags just read.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    // Written before close(), which may overwrite errno.
    if (!up)
        *why = errnoText("bringing up lo");
    ::close(fd);
    return up;
}
