#include "tests/support/loopback_allocator.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace facedesk::test {

namespace {

// Candidates a process tries before it gives up.
constexpr int kTries = 256;

// Terminal addresses: 127.1.0.0 up to 127.254.255.255, far from the
// 127.0.0.x a simulator or a console takes by default; 64 per process.
constexpr std::uint32_t kFirstAddress = 0x7F010000;
constexpr std::uint32_t kAddressSpan = 0x7FFF0000 - kFirstAddress;
constexpr std::uint32_t kAddressesPerProcess = 64;

// Test ports: below the kernel's own pick for outgoing connections and port 0
// (32768 and up), above the ports services and the console take; 8 per process.
constexpr int kFirstPort = 20000;
constexpr int kPortSpan = 32768 - kFirstPort;
constexpr int kPortsPerProcess = 8;

std::string dotted(std::uint32_t hostOrder) {
    in_addr a{htonl(hostOrder)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// 0 when `address:port` can be bound now, else the errno of the refusal.
// Without SO_REUSEADDR, so a port still closing counts as taken too.
int bindError(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return errno;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    int result = EINVAL;
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1) {
        result = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
    }
    ::close(fd);
    return result;
}

// Whether `port` can be bound on every local address now, IPv4 and IPv6 (a
// callback server listens on both).
bool portFreeEverywhere(int port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return bindError("0.0.0.0", port) == 0;
    const int off = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<std::uint16_t>(port));
    a.sin6_addr = in6addr_any;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const int why = errno;
    ::close(fd);
    // A machine without IPv6 has the IPv4 wildcard only.
    if (!bound && why == EADDRNOTAVAIL) return bindError("0.0.0.0", port) == 0;
    return bound;
}

// The socket inode of a listener on `port` that takes connections for
// `address` (IPv4, host order), from the kernel's socket tables.
std::optional<unsigned long> listenerInode(std::uint32_t address, int port) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, skip;
            unsigned long inode = 0;
            fields >> slot >> local >> remote >> state;
            for (int i = 0; i < 5; ++i) fields >> skip;
            fields >> inode;
            const auto colon = local.find(':');
            if (state != "0A" || colon == std::string::npos || inode == 0) continue;
            if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
            const std::string host = local.substr(0, colon);
            // IPv4 in the table's byte order; IPv6 as four such words, where
            // an IPv4-mapped address ends in ffff and the IPv4 word.
            std::uint32_t v4 = 0;
            if (host.size() == 8) {
                v4 = ntohl(static_cast<std::uint32_t>(std::stoul(host, nullptr, 16)));
            } else if (host == std::string(32, '0')) {
                v4 = 0;
            } else if (host.compare(0, 24, "0000000000000000FFFF0000") == 0) {
                v4 = ntohl(static_cast<std::uint32_t>(std::stoul(host.substr(24), nullptr, 16)));
            } else {
                continue;
            }
            if (v4 == 0 || v4 == address) return inode;
        }
    }
    return std::nullopt;
}

// "name (pid N)" of the process holding the socket, when it can be seen.
std::optional<std::string> socketHolder(unsigned long inode) {
    const std::string target = "socket:[" + std::to_string(inode) + "]";
    DIR* proc = ::opendir("/proc");
    if (!proc) return std::nullopt;
    std::optional<std::string> holder;
    while (!holder) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (!fds) continue;
        while (const dirent* fd = ::readdir(fds)) {
            char link[64] = {};
            const std::string path = fdDir + "/" + fd->d_name;
            if (::readlink(path.c_str(), link, sizeof link - 1) > 0 && target == link) {
                std::string name;
                std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
                holder = name + " (pid " + pid + ")";
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holder;
}

std::uint32_t processSlot(std::uint32_t slots) {
    return static_cast<std::uint32_t>(::getpid()) % slots;
}

struct Handed {
    std::mutex mutex;
    std::deque<std::string> addresses;  // handed out by reference: they never move
    std::uint32_t nextAddress = 0;      // candidates tried so far
    std::vector<int> ports;
    int nextPort = 0;
};

Handed& handed() {
    static Handed h;
    return h;
}

}  // namespace

std::string describeTaken(const std::string& address, int port) {
    const std::string where = address + ":" + std::to_string(port) + " is in use";
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) == 1) {
        if (const auto inode = listenerInode(ntohl(a.s_addr), port)) {
            if (const auto holder = socketHolder(*inode)) return where + " by " + *holder;
        }
    }
    return where + " (another simulator or console?)";
}

std::string firstFreeAddress(const std::vector<std::string>& candidates,
                             const std::vector<int>& ports, std::string& error) {
    error.clear();
    for (const std::string& address : candidates) {
        bool free = true;
        for (const int port : ports) {
            const int why = bindError(address, port);
            if (why == 0) continue;
            free = false;
            if (error.empty()) {
                error = why == EADDRINUSE ? describeTaken(address, port)
                                          : address + ":" + std::to_string(port) +
                                                " cannot be bound: " + std::strerror(why);
            }
            break;
        }
        if (free) return address;
    }
    return {};
}

const std::string& terminalAddress(std::size_t n) {
    Handed& h = handed();
    std::lock_guard lock(h.mutex);
    const std::uint32_t base =
        processSlot(kAddressSpan / kAddressesPerProcess) * kAddressesPerProcess;
    while (h.addresses.size() <= n) {
        std::string first;
        std::string firstError;
        bool found = false;
        for (int tried = 0; tried < kTries && !found;) {
            const std::uint32_t candidate = kFirstAddress + (base + h.nextAddress++) % kAddressSpan;
            // Addresses ending in .0 or .255 are refused by the simulator.
            if ((candidate & 0xFF) == 0 || (candidate & 0xFF) == 0xFF) continue;
            ++tried;
            const std::string address = dotted(candidate);
            if (first.empty()) first = address;
            std::string error;
            found =
                !firstFreeAddress({address}, {kTerminalHttpPort, kTerminalFtpPort}, error).empty();
            if (found) {
                h.addresses.push_back(address);
            } else if (firstError.empty()) {
                firstError = error;
            }
        }
        if (!found) {
            throw std::runtime_error("no loopback address for a terminal among " +
                                     std::to_string(kTries) + " from " + first + ": " + firstError);
        }
    }
    return h.addresses[n];
}

std::vector<std::string> terminalAddresses(std::size_t count, std::size_t first) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(terminalAddress(first + i));
    return out;
}

int testPort(std::size_t n) {
    Handed& h = handed();
    std::lock_guard lock(h.mutex);
    const int base = static_cast<int>(processSlot(kPortSpan / kPortsPerProcess)) * kPortsPerProcess;
    while (h.ports.size() <= n) {
        int found = 0;
        for (int i = 0; i < kTries && found == 0; ++i) {
            const int port = kFirstPort + (base + h.nextPort++) % kPortSpan;
            if (portFreeEverywhere(port)) found = port;
        }
        if (found == 0) {
            throw std::runtime_error("no free test port among " + std::to_string(kTries) +
                                     " from " + std::to_string(kFirstPort + base) + ": " +
                                     describeTaken("127.0.0.1", kFirstPort + base));
        }
        h.ports.push_back(found);
    }
    return h.ports[n];
}

}  // namespace facedesk::test
