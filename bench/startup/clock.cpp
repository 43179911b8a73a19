// startup_clock exec OUT CMD...     appends "exec_ns=N" (CLOCK_MONOTONIC) to OUT, then
//                                   executes CMD in this process
// startup_clock listen PORT OUT SECS  appends "request_ns=N" to OUT when the first UDP
//                                   datagram arrives on PORT (any address), or
//                                   "request_ns=none" after SECS seconds
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Both modes take one reading of a clock shared by the processes on the host and append it as a
// key=value line, so readings from separate processes can be subtracted. exec takes its reading
// before the command replaces it; listen binds first, then blocks until a datagram or the limit.
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// A negative value means no reading. The result of fclose counts because buffered text may fail
// only when flushed.
bool append(const char *path, const char *key, long long value)
{
    FILE *out = std::fopen(path, "a");
    if (!out)
        return false;
    if (value < 0)
        std::fprintf(out, "%s=none\n", key);
    else
        std::fprintf(out, "%s=%lld\n", key, value);
    return std::fclose(out) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "exec") == 0) {
        // Written and closed before execvp, which would discard unflushed stdio buffers.
        if (!append(argv[2], "exec_ns", monotonicNs())) {
            std::perror("startup_clock: output");
            return 2;
        }
        ::execvp(argv[3], argv + 3);
        // Reached only if execvp fails; OUT already holds the exec_ns line by then.
        std::perror("startup_clock: exec");
        return 127;
    }
    if (argc >= 5 && std::strcmp(argv[1], "listen") == 0) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            std::perror("startup_clock: bind");
            return 2;
        }
        // Text that is no number gives 0, raised to 1; a negative timeout would make poll wait
        // forever.
        const int seconds = std::max(1, std::min(std::atoi(argv[4]), 600));
        pollfd ready{fd, POLLIN, 0};
        long long arrived = -1;
        // Timeout (0) and error (-1) both leave arrived at -1, recorded as "none".
        if (::poll(&ready, 1, seconds * 1000) == 1) {
            arrived = monotonicNs();
            char buffer[2048];
            ::recv(fd, buffer, sizeof buffer, 0);
        }
        // append comes first, so a timeout is recorded too before the exit status becomes 1.
        return append(argv[3], "request_ns", arrived) && arrived >= 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: startup_clock exec OUT CMD... | startup_clock listen PORT OUT SECONDS\n");
    return 2;
}
