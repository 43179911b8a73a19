// first_request NETNS ADDRESS ROUNDS NAME PROGRAM [NAME PROGRAM]... -- ARGUMENTS...
//     listens on UDP ADDRESS:69 inside the network namespace NETNS (a path such as
//     /run/netns/NAME), then per round runs every PROGRAM ARGUMENTS... once, in an order
//     that rotates from round to round, and times from just before its start to the
//     arrival of its first datagram; that datagram gets a TFTP error 2 so that the
//     client ends at once. Prints per client the median in ms with its spread (min-max)
//     , 90th percentile and mean and, for the first client, its time over each other's of the same round as a
//     median with its spread. A client that sends nothing within 5 s or does not end
//     within 10 s is killed and reported; the run then exits 1.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Client
{
    std::string name;
    std::vector<char *> argv;
    std::vector<double> ms;
};

double nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A socket made inside the namespace stays there after we return to our own.
int listenIn(const char *netns, const char *ip)
{
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(netns, O_RDONLY | O_CLOEXEC);
    if (own < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(69);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    const bool back = ::setns(own, CLONE_NEWNET) == 0;
    ::close(own);
    ::close(target);
    return bound && back ? fd : -1;
}

void drain(int fd)
{
    char buffer[2048];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
    }
}

// Waits for the child up to 10 s, then kills it; true when it ended by itself.
bool reap(pid_t pid)
{
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// Start to first datagram in ms, or a negative number when nothing came.
double timeOne(int fd, Client &client)
{
    drain(fd);
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double start = nowMs();
    if (::posix_spawn(&pid, client.argv.front(), &files, nullptr, client.argv.data(), environ) != 0) {
        ::posix_spawn_file_actions_destroy(&files);
        return -1;
    }
    ::posix_spawn_file_actions_destroy(&files);
    pollfd p{fd, POLLIN, 0};
    double elapsed = -1;
    if (::poll(&p, 1, 5000) == 1) {
        elapsed = nowMs() - start;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &length) >= 0) {
            static const char error[] = "\0\5\0\2bench\0";
            ::sendto(fd, error, sizeof error - 1, 0, reinterpret_cast<sockaddr *>(&from), length);
        }
    }
    const bool ended = reap(pid);
    return ended ? elapsed : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The median with the spread (min-max) and the 90th percentile, which shows a tail
// that the maximum alone would blame on one round.
void show(const char *label, std::vector<double> v, int decimals)
{
    std::sort(v.begin(), v.end());
    const double p90 = v[(v.size() * 9) / 10 < v.size() ? (v.size() * 9) / 10 : v.size() - 1];
    double sum = 0;
    for (const double x : v)
        sum += x;
    std::printf("  %-28s %.*f [%.*f-%.*f] p90 %.*f mean %.*f\n", label, decimals, median(v), decimals,
                v.front(), decimals, v.back(), decimals, p90, decimals, sum / static_cast<double>(v.size()));
}

} // namespace

int main(int argc, char *argv[])
{
    int dash = 1;
    while (dash < argc && std::strcmp(argv[dash], "--") != 0)
        ++dash;
    if (argc < 6 || dash == argc || (dash - 4) % 2 != 0 || dash - 4 < 2) {
        std::fprintf(stderr, "usage: first_request NETNS ADDRESS ROUNDS NAME PROGRAM... -- ARGUMENTS...\n");
        return 2;
    }
    const int rounds = std::atoi(argv[3]);
    if (rounds < 1 || rounds > 1000) {
        std::fprintf(stderr, "first_request: ROUNDS is 1 to 1000\n");
        return 2;
    }
    const int fd = listenIn(argv[1], argv[2]);
    if (fd < 0) {
        std::fprintf(stderr, "first_request: cannot listen on %s:69 in %s: %s\n", argv[2], argv[1],
                     std::strerror(errno));
        return 1;
    }
    std::vector<Client> clients;
    for (int i = 4; i < dash; i += 2) {
        Client client{argv[i], {argv[i + 1]}, {}};
        for (int k = dash + 1; k < argc; ++k)
            client.argv.push_back(argv[k]);
        client.argv.push_back(nullptr);
        clients.push_back(client);
    }
    int failed = 0;
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < clients.size(); ++k) {
            Client &client = clients[(k + static_cast<size_t>(r)) % clients.size()];
            const double ms = timeOne(fd, client);
            if (ms < 0) {
                std::fprintf(stderr, "first_request: round %d: %s sent nothing or did not end\n", r,
                             client.name.c_str());
                ++failed;
            }
            client.ms.push_back(ms);
        }
    std::printf("start to first datagram, %d rounds (ms; median [min-max], 90th percentile, mean)\n", rounds);
    for (const Client &client : clients)
        show(client.name.c_str(), client.ms, 3);
    for (size_t k = 1; k < clients.size(); ++k) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            if (clients[0].ms[r] > 0 && clients[k].ms[r] > 0)
                ratios.push_back(clients[0].ms[r] / clients[k].ms[r]);
        const std::string label = clients[0].name + " / " + clients[k].name;
        if (!ratios.empty())
            show(label.c_str(), ratios, 3);
    }
    return failed ? 1 : 0;
}
