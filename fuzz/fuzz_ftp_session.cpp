// The simulated terminal's FTP responder: control lines from an untrusted
// client, one per line of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "sim/ftp_session.h"

namespace {

using facedesk::sim::FtpSession;

bool isReplyCode(std::string_view line) {
    return line.size() >= 4 && line[0] >= '1' && line[0] <= '5' && line[1] >= '0' &&
           line[1] <= '9' && line[2] >= '0' && line[2] <= '9' && (line[3] == ' ' || line[3] == '-');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    FtpSession::Files files;
    files.read = [](const std::string& path) -> std::optional<std::string> {
        if (path == "/record/2024-01-02/7.jpg") return std::string("\xFF\xD8 photo", 8);
        return std::nullopt;
    };
    files.isDirectory = [](const std::string& path) {
        return path == "/" || path == "/record" || path == "/record/2024-01-02";
    };
    FtpSession session(files, "127.0.0.1", "127.0.0.2");

    std::size_t start = 0;
    while (start <= size) {
        const auto end = input.find('\n', start);
        std::string_view line = input.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The socket layer takes the CR of a CR LF off, as here.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const FtpSession::Step step = session.onLine(line);

        // Replies are single lines that end in a numbered one: nothing the
        // client sent can break a reply into two.
        FUZZ_CHECK(!step.replies.empty() || step.action == FtpSession::Action::OpenPassive);
        for (const std::string& reply : step.replies) {
            FUZZ_CHECK(reply.find_first_of("\r\n") == std::string::npos);
        }
        if (!step.replies.empty()) FUZZ_CHECK(isReplyCode(step.replies.back()));
        // Data goes to the client only, never to a privileged port, and only
        // the file asked for.
        if (step.action == FtpSession::Action::Transfer) {
            FUZZ_CHECK(session.loggedIn());
            FUZZ_CHECK(step.data == std::string("\xFF\xD8 photo", 8));
            if (!step.passive) {
                FUZZ_CHECK(step.activeHost == "127.0.0.1");
                FUZZ_CHECK(step.activePort >= 1024 && step.activePort <= 65535);
            }
        }
        if (step.action == FtpSession::Action::OpenPassive) {
            const int port = line.empty() ? 0 : static_cast<unsigned char>(line.back()) * 251;
            const std::string reply = session.passiveOpened(port);
            FUZZ_CHECK(isReplyCode(reply) && reply.find_first_of("\r\n") == std::string::npos);
        }
        const std::string& cwd = session.directory();
        FUZZ_CHECK(!cwd.empty() && cwd.front() == '/');
        FUZZ_CHECK(cwd.find("/../") == std::string::npos && cwd.find("//") == std::string::npos);
        if (step.action == FtpSession::Action::Close || end == std::string_view::npos) break;
        start = end + 1;
    }
    return 0;
}
