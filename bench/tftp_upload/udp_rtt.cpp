// udp_rtt echo ADDRESS PORT [IDLE_SECONDS [WINDOW]]
//     answers a datagram with its first 4 bytes when the number in its bytes 2 and 3
//     is a multiple of WINDOW (default 1: every datagram); ends after IDLE_SECONDS
//     (default 10) without one
// udp_rtt ping ADDRESS PORT COUNT [LIMIT_SECONDS [BLOCK [WINDOW]]]
//     sends COUNT windows of WINDOW datagrams (default 1) of 4 + BLOCK bytes (default
//     512: a TFTP data block), numbered from 1, each window answered by 4 bytes (its
//     ack), and prints the median round trip of a window in us; waits at most 100 ms
//     for each answer and stops after LIMIT_SECONDS (default 10), or after 20
//     unanswered windows in a row (exit 1, as when nothing answered)
// Plain blocking sockets: the round trip of the lock-step exchange itself, with no
// event loop on either side.
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int openSocket(long timeoutMicroseconds)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    timeval tv{timeoutMicroseconds / 1000000, timeoutMicroseconds % 1000000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

sockaddr_in address(const char *ip, const char *port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "echo") == 0) {
        const int idle = argc > 4 ? std::max(1, std::min(std::atoi(argv[4]), 3600)) : 10;
        const int window = argc > 5 ? std::max(1, std::min(std::atoi(argv[5]), 1024)) : 1;
        const int fd = openSocket(idle * 1000000L);
        const sockaddr_in local = address(argv[2], argv[3]);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            std::perror("udp_rtt: bind");
            return 1;
        }
        char buffer[2048];
        for (;;) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t n =
                ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&peer), &length);
            if (n < 0)
                return 0;
            const int number =
                n >= 4 ? (static_cast<unsigned char>(buffer[2]) << 8) | static_cast<unsigned char>(buffer[3])
                       : 0;
            if (number % window == 0)
                ::sendto(fd, buffer, 4, 0, reinterpret_cast<const sockaddr *>(&peer), length);
        }
    }
    if (argc >= 5 && std::strcmp(argv[1], "ping") == 0) {
        using Clock = std::chrono::steady_clock;
        const int fd = openSocket(100000);
        const sockaddr_in server = address(argv[2], argv[3]);
        const int count = std::max(1, std::min(std::atoi(argv[4]), 1000000));
        const double limit = argc > 5 ? std::max(0.1, std::min(std::atof(argv[5]), 600.0)) : 10.0;
        const auto end = Clock::now() + std::chrono::duration<double>(limit);
        const int blockSize = argc > 6 ? std::max(1, std::min(std::atoi(argv[6]), 1468)) : 512;
        const int window = argc > 7 ? std::max(1, std::min(std::atoi(argv[7]), 1024)) : 1;
        int unanswered = 0;
        int number = 0;
        char block[4 + 1468] = {0, 3};
        char reply[64];
        std::vector<double> rtts;
        rtts.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count && Clock::now() < end; ++i) {
            const auto start = Clock::now();
            for (int k = 0; k < window; ++k) {
                number = number % 65535 + 1;
                block[2] = static_cast<char>(number >> 8);
                block[3] = static_cast<char>(number & 0xFF);
                ::sendto(fd, block, static_cast<size_t>(4 + blockSize), 0,
                         reinterpret_cast<const sockaddr *>(&server), sizeof server);
            }
            if (::recv(fd, reply, sizeof reply, 0) < 0) {
                if (++unanswered >= 20)
                    break;
                continue;
            }
            unanswered = 0;
            rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        if (rtts.empty() || unanswered >= 20) {
            std::fprintf(stderr, "udp_rtt: %zu answers, then %d unanswered in a row\n", rtts.size(),
                         unanswered);
            return 1;
        }
        std::nth_element(rtts.begin(), rtts.begin() + static_cast<long>(rtts.size() / 2), rtts.end());
        std::printf("%.1f\n", rtts[rtts.size() / 2]);
        return 0;
    }
    std::fprintf(stderr,
                 "usage: udp_rtt echo ADDRESS PORT [IDLE_SECONDS [WINDOW]] | udp_rtt ping ADDRESS PORT "
                 "COUNT [LIMIT_SECONDS [BLOCK [WINDOW]]]\n");
    return 2;
}
