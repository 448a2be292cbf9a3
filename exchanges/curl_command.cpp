#include "exchanges/curl_command.h"

#include <algorithm>

#include "exchanges/masking.h"
#include "exchanges/replay_check.h"

namespace facedesk {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// curl writes these itself from the URL and the body.
bool curlWritesItself(std::string_view header) {
    for (const std::string_view own : {"Host", "Content-Length", "Transfer-Encoding", "Expect"}) {
        if (sameName(header, own)) return true;
    }
    return false;
}

}  // namespace

std::string shellQuote(std::string_view word) {
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

bool curlCommand(const ExchangeEntry& recorded, bool showSecrets, std::string& command,
                 std::string& error) {
    if (const ReplayProblem problem = replayProblem(recorded, true);
        problem != ReplayProblem::None) {
        error = replayProblemText(problem, recorded);
        return false;
    }
    ExchangeEntry masked;
    const ExchangeEntry& e = !showSecrets && maskEntryInto(recorded, masked) ? masked : recorded;
    const bool hasBody = e.method == "POST" || e.method == "PUT";
    // HTTP/1.1 as the console speaks it, no proxy, and the URL taken as it is
    // (no globbing of [] and {}).
    command = "curl --http1.1 --noproxy '*' --globoff";
    if (e.method == "PUT" || e.method == "DELETE") command += " -X " + e.method;
    for (const auto& [name, value] : e.requestHeaders) {
        if (curlWritesItself(name)) continue;
        // "Name;" sends a header with an empty value; "Name:" would remove it.
        command += " -H " + shellQuote(value.empty() ? name + ";" : name + ": " + value);
    }
    if (hasBody) {
        // The console never waits for 100 Continue.
        command += " -H 'Expect:' --data-binary " + shellQuote(e.requestBody);
    }
    command += " --url " + shellQuote(e.url);
    return true;
}

}  // namespace facedesk
