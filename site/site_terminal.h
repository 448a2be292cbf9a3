#pragma once
// One terminal of a site as the installer lists it, and the rules every
// entry of the list keeps, wherever it comes from (typed in, CSV, site.json).
#include <cstddef>
#include <string>
#include <string_view>

namespace facedesk {

struct SiteTerminal {
    std::string name;
    std::string ip;  // dotted IPv4 address
    std::string password;
    std::string serial;  // from a heartbeat or a serial query; empty until known

    bool operator==(const SiteTerminal&) const = default;
};

// Bounds of the list and of its texts, so no file can make it grow unbounded.
inline constexpr std::size_t kSiteTerminalLimit = 5000;
inline constexpr std::size_t kSiteTextLimit = 256;  // bytes per name, password or serial

// A dotted-quad IPv4 address ("192.168.1.185"); nothing else is an IP here.
bool isIpv4Address(std::string_view text);
// Well-formed UTF-8 without NUL.
bool isCleanUtf8(std::string_view text);
// Empty when the entry may stand on a list, else why not.
std::string checkSiteTerminal(const SiteTerminal& terminal);

}  // namespace facedesk
