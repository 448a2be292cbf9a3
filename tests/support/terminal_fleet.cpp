#include "tests/support/terminal_fleet.h"

namespace facedesk::test {

namespace {

CannedReply replyFor(Mood mood) {
    switch (mood) {
        case Mood::WrongPassword:
            return CannedReply::json(R"({"success":false,"result":0,"msg":"密码错误"})");
        case Mood::Silent:
            return CannedReply::stall(60000);
        case Mood::Slow:
            return CannedReply::stall(TerminalFleet::kSlowMs,
                                      R"({"success":true,"result":1,"data":{}})");
        case Mood::Accepting:
        case Mood::Absent:
            break;
    }
    return CannedReply::json(R"({"success":true,"result":1,"data":{}})");
}

}  // namespace

TerminalFleet::~TerminalFleet() {
    stop();
}

bool TerminalFleet::start(const std::map<std::string, Mood>& terminals) {
    for (const auto& [ip, mood] : terminals) {
        if (mood == Mood::Absent) continue;
        auto terminal = std::make_unique<FakeTerminal>();
        if (!terminal->start(ip, 8090)) return false;
        terminal->setDefaultReply(replyFor(mood));
        terminals_[ip] = std::move(terminal);
    }
    return true;
}

void TerminalFleet::stop() {
    for (auto& [ip, terminal] : terminals_) terminal->stop();
    terminals_.clear();
}

void TerminalFleet::setMood(const std::string& ip, Mood mood) {
    if (const auto it = terminals_.find(ip); it != terminals_.end())
        it->second->setDefaultReply(replyFor(mood));
}

std::vector<RecordedRequest> TerminalFleet::requests(const std::string& ip) const {
    const auto it = terminals_.find(ip);
    return it == terminals_.end() ? std::vector<RecordedRequest>{} : it->second->requests();
}

std::size_t TerminalFleet::requestCount(const std::string& ip) const {
    const auto it = terminals_.find(ip);
    return it == terminals_.end() ? 0 : it->second->requestCount();
}

std::vector<std::string> TerminalFleet::addresses(int first, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const int n = first + i;
        out.push_back("127.0." + std::to_string(n / 256) + "." + std::to_string(n % 256));
    }
    return out;
}

}  // namespace facedesk::test
