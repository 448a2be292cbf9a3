// The tests' loopback addresses and ports: stable within a process, free
// when handed out, and a taken one is named with what holds it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

// A listening socket on address:port (IPv6 when the address has a colon).
class Listener {
public:
    // Does not throw or report by itself: a failure in any step ends in listening() returning
    // false, which the callers have to check.
    Listener(const std::string& address, int port) {
        const bool v6 = address.find(':') != std::string::npos;
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Large enough for either address family and zeroed, so members that are not set below,
        // such as the IPv6 scope, are 0.
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
            // With the option off, a socket on "::" covers IPv4 as well. The wildcard test relies
            // on this: otherwise the listener would not hold a 127.x address.
            const int off = 0;
            ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, address.c_str(), &a->sin_addr);
            length = sizeof *a;
        }
        // listen() is only tried on a bound socket; on an unbound one the system would pick a port
        // itself and report success for the wrong one.
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
                     ::listen(fd_, 1) == 0;
    }
    ~Listener() { ::close(fd_); }
    bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

// The probe closes its socket on return, so the port is free again for the caller. The answer
// holds for that moment only.
bool canBind(const std::string& address, int port) {
    Listener probe(address, port);
    return probe.listening();
}

// Asks whether the system can create IPv6 sockets at all, so that the IPv6 checks can be skipped
// where it cannot.
bool hasIpv6() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The listeners in these tests belong to the test program, so its own process id is what the
// messages must name.
std::string thisProcess() {
    return "(pid " + std::to_string(::getpid()) + ")";
}

TEST(LoopbackAllocator, AddressesAreStableDistinctAndFree) {
    const std::string& first = terminalAddress(0);
    // Compares the addresses of the two references, not the texts: repeated calls have to return
    // the same stored string.
    EXPECT_EQ(&terminalAddress(0), &first);
    const std::string second = terminalAddress(1);
    EXPECT_NE(first, second);
    EXPECT_EQ(terminalAddresses(2), (std::vector<std::string>{first, second}));
    for (const std::string& address : {first, second}) {
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, address.c_str(), &a), 1) << address;
        const std::uint32_t host = ntohl(a.s_addr);
        EXPECT_EQ(host >> 24, 127u) << address;
        // Away from the 127.0.0.x a simulator or a console takes by default.
        EXPECT_NE((host >> 16) & 0xFF, 0u) << address;
        EXPECT_TRUE(canBind(address, kTerminalHttpPort) && canBind(address, kTerminalFtpPort))
            << address;
    }
}

TEST(LoopbackAllocator, PortsAreStableDistinctAndFreeEverywhere) {
    const int first = testPort(0);
    EXPECT_EQ(testPort(0), first);
    EXPECT_NE(testPort(1), first);
    EXPECT_TRUE(canBind("0.0.0.0", first));
    if (hasIpv6()) {
        // Binding "::" here also covers IPv4, so the port has to be free in both families.
        EXPECT_TRUE(canBind("::", first));
    }
}

TEST(LoopbackAllocator, ATakenAddressIsPassedOverAndNamedWithItsHolder) {
    const std::string taken = terminalAddress(0);
    const std::string free = terminalAddress(1);
    // Takes just one of the two ports. An address counts as free only when all the ports asked for
    // are, so this is enough to rule it out.
    Listener holder(taken, kTerminalFtpPort);
    ASSERT_TRUE(holder.listening());

    std::string error;
    EXPECT_EQ(firstFreeAddress({taken, free}, {kTerminalHttpPort, kTerminalFtpPort}, error), free);
    // With no candidate left the result is empty and the error tells why.
    EXPECT_EQ(firstFreeAddress({taken}, {kTerminalHttpPort, kTerminalFtpPort}, error), "");
    // rfind() with position 0 only looks at the start, so the message has to begin with the
    // address and the port that is taken, not the free one.
    EXPECT_EQ(error.rfind(taken + ":8010 is in use by ", 0), 0u) << error;
    EXPECT_NE(error.find(thisProcess()), std::string::npos) << error;
}

TEST(LoopbackAllocator, AListenerOnEveryAddressHoldsEachOfThem) {
    for (const char* wildcard : {"0.0.0.0", "::"}) {
        SCOPED_TRACE(wildcard);
        if (wildcard[0] == ':' && !hasIpv6()) continue;
        // Each wildcard gets a port of its own, so the second round does not depend on the first
        // one's port being released.
        const int port = testPort(wildcard[0] == ':' ? 1 : 0);
        Listener holder(wildcard, port);
        ASSERT_TRUE(holder.listening());
        // The listener was never bound to this address by name; it holds it through the wildcard,
        // and the lookup has to find it that way.
        const std::string said = describeTaken(terminalAddress(0), port);
        EXPECT_EQ(said.rfind(terminalAddress(0) + ":" + std::to_string(port) + " is in use by ", 0),
                  0u)
            << said;
        EXPECT_NE(said.find(thisProcess()), std::string::npos) << said;
    }
}

// Nothing listens on this port, so no holder can be found, and the message must say so with a
// guess instead of a process id.
TEST(LoopbackAllocator, AHolderThatCannotBeSeenIsGuessed) {
    // No listener to be seen, as for a connection still closing.
    EXPECT_EQ(describeTaken(terminalAddress(0), testPort()),
              terminalAddress(0) + ":" + std::to_string(testPort()) +
                  " is in use (another simulator or console?)");
}

}  // namespace
}  // namespace facedesk::test
