/*
 * Holds the terminals in a vector and lets an entry in only after its checks. Adding and replacing
 * test the entry first and write last, so a refusal leaves the list untouched; both rely on the
 * linear search by IP to keep addresses unique.
 */
#include "site/site_list.h"

namespace facedesk {

std::string SiteList::add(SiteTerminal terminal) {
    if (std::string why = checkSiteTerminal(terminal); !why.empty()) return why;
    if (find(terminal.ip)) return terminal.ip + " is already on the list";
    if (terminals_.size() >= kSiteTerminalLimit)
        return "the list holds at most " + std::to_string(kSiteTerminalLimit) + " terminals";
    terminals_.push_back(std::move(terminal));
    return {};
}

std::string SiteList::replace(std::size_t index, SiteTerminal terminal) {
    if (index >= terminals_.size()) return "no such terminal";
    if (std::string why = checkSiteTerminal(terminal); !why.empty()) return why;
    // A match at index itself is the entry being replaced, so changing only the name or password
    // of a terminal passes.
    if (const auto other = find(terminal.ip); other && *other != index)
        return terminal.ip + " is already on the list";
    terminals_[index] = std::move(terminal);
    return {};
}

void SiteList::remove(std::size_t index) {
    if (index < terminals_.size()) terminals_.erase(terminals_.begin() + std::ptrdiff_t(index));
}

std::optional<std::size_t> SiteList::find(std::string_view ip) const {
    for (std::size_t i = 0; i < terminals_.size(); ++i) {
        if (terminals_[i].ip == ip) return i;
    }
    return std::nullopt;
}

}  // namespace facedesk
