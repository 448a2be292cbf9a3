/*
 * Turns a map of addresses and moods into terminals of one simulator and lets tests change or
 * inspect them while it runs. A mood acts through two channels: the password, fixed when the
 * terminal is added, and the fault list, which can be replaced later. Lookups go through the
 * simulator the fleet owns, so before start, after stop or after a failed start they yield null,
 * an empty list or 0.
 */
#include "tests/support/terminal_fleet.h"

#include <cstdio>

#include "tests/support/loopback_allocator.h"

namespace facedesk::test {

namespace {

std::vector<sim::Fault> faultsFor(Mood mood) {
    switch (mood) {
        // The same field takes kSlowSeconds below, so 3600 is an hour's delay.
        case Mood::Silent:
            return {{sim::FaultKind::Slow, 3600, {}}};
        case Mood::Slow:
            return {{sim::FaultKind::Slow, TerminalFleet::kSlowSeconds, {}}};
        case Mood::Reset:
            return {{sim::FaultKind::Reset, 0, {}}};
        case Mood::ErrorPage:
            return {{sim::FaultKind::Html500, 0, {}}};
        // These moods need no fault: the password or the missing terminal makes the difference.
        case Mood::Accepting:
        case Mood::WrongPassword:
        case Mood::Absent:
            break;
    }
    return {};
}

}  // namespace

TerminalFleet::~TerminalFleet() {
    stop();
}

bool TerminalFleet::start(const std::map<std::string, Mood>& terminals) {
    // A second start drops the earlier simulator, so pointers got from terminal() must not be kept
    // across it.
    stop();
    // Heartbeats and records only when a test asks for them.
    simulator_ = std::make_unique<sim::Simulator>(sim::SimulatedTerminal::quietConfig());
    std::string error;
    for (const auto& [ip, mood] : terminals) {
        if (mood == Mood::Absent) continue;
        sim::TerminalConfig config;
        config.address = ip;
        config.password = mood == Mood::WrongPassword ? "other-" + ip : passwordFor(ip);
        config.faults = faultsFor(mood);
        if (!simulator_->addTerminal(config, error)) break;
    }
    // A break out of the loop shows only as a non-empty error.
    if (error.empty() && simulator_->start(error)) return true;
    std::fprintf(stderr, "terminal fleet: %s\n", error.c_str());
    simulator_.reset();
    return false;
}

void TerminalFleet::stop() {
    if (simulator_) simulator_->stop();
    simulator_.reset();
}

void TerminalFleet::setMood(const std::string& ip, Mood mood) {
    // Replaces the whole fault list; Absent merely clears it, and the terminal stays.
    if (sim::Terminal* t = terminal(ip)) t->setFaults(faultsFor(mood));
}

sim::Terminal* TerminalFleet::terminal(const std::string& ip) const {
    return simulator_ ? simulator_->terminal(ip) : nullptr;
}

std::vector<sim::RecordedRequest> TerminalFleet::requests(const std::string& ip) const {
    const sim::Terminal* t = terminal(ip);
    return t ? t->requests() : std::vector<sim::RecordedRequest>{};
}

std::size_t TerminalFleet::requestCount(const std::string& ip) const {
    const sim::Terminal* t = terminal(ip);
    return t ? t->requestCount() : 0;
}

std::string TerminalFleet::passwordFor(const std::string& ip) {
    return "pw-" + ip;
}

std::vector<std::string> TerminalFleet::addresses(int count) {
    return terminalAddresses(static_cast<std::size_t>(count));
}

}  // namespace facedesk::test
