#pragma once
// The site's terminals, in the installer's order. Every entry passes
// checkSiteTerminal, no IP stands twice and the list never grows beyond
// kSiteTerminalLimit. Plain data: the window and the command line own one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/site_terminal.h"

namespace facedesk {

class SiteList {
public:
    const std::vector<SiteTerminal>& terminals() const { return terminals_; }
    std::size_t size() const { return terminals_.size(); }
    const SiteTerminal& at(std::size_t index) const { return terminals_.at(index); }

    // Each returns an empty text on success, or why nothing changed.
    std::string add(SiteTerminal terminal);
    std::string replace(std::size_t index, SiteTerminal terminal);
    void remove(std::size_t index);
    void clear() { terminals_.clear(); }

    std::optional<std::size_t> find(std::string_view ip) const;

private:
    std::vector<SiteTerminal> terminals_;
};

}  // namespace facedesk
