#pragma once
// Loopback addresses and ports for the tests' peers that nothing else holds,
// so that test programs run side by side, and beside a simulator or a console
// already running on the machine, without colliding. Each process walks a
// stretch of its own (placed by its pid) and bind-tests every candidate before
// handing it out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace facedesk::test {

// The ports every terminal listens on, a simulated one too.
inline constexpr int kTerminalHttpPort = 8090;
inline constexpr int kTerminalFtpPort = 8010;

// The n-th terminal address of this process (127.x.y.z): the same for the
// same n on every call, another for another n; its HTTP and FTP ports were
// both free when it was first asked for. When none can be had, throws
// std::runtime_error saying which address was taken and by what.
const std::string& terminalAddress(std::size_t n = 0);
// terminalAddress(first) up to terminalAddress(first + count - 1).
std::vector<std::string> terminalAddresses(std::size_t count, std::size_t first = 0);

// The n-th port of this process for a test's own servers (callback servers,
// receivers, peers that are no terminal): stable for the same n, free on every
// local address when first asked for. Throws like terminalAddress.
int testPort(std::size_t n = 0);

// The first of `candidates` (IPv4 addresses) on which every one of `ports` can
// be bound now; empty when none, with `error` naming the first address and
// port that was taken and what holds it.
std::string firstFreeAddress(const std::vector<std::string>& candidates,
                             const std::vector<int>& ports, std::string& error);

// "127.0.0.2:8090 is in use by facedesk-sim (pid 4242)"; when the holder
// cannot be seen: "127.0.0.2:8090 is in use (another simulator or console?)".
std::string describeTaken(const std::string& address, int port);

}  // namespace facedesk::test
