/*
 * Turns one push line into an exchange log entry and hands it to the recorder. line() fills in the
 * timing, peer and outcome, and describe() reads the operation and serial out of the JSON where it
 * can. Without a recorder nothing is built.
 */
#include "pushlink/push_recording.h"

#include <chrono>

#include "client/reply_reader.h"

namespace facedesk {

namespace {

// "action 201" for a JSON line with a numeric action, else "line"; the
// device of a record line (or of a subscription) is its serial.
void describe(std::string_view bytes, ExchangeEntry& e) {
    // Set before parsing, so text that is not valid JSON keeps this name.
    e.operation = "line";
    if (bytes.empty() || (bytes.front() != '{')) return;
    try {
        const Json msg = parseReply(std::string(bytes));
        if (!msg.is_object()) return;
        const auto action = msg.find("action");
        // Integers only: 201 gives "action 201", while 201.0 stays "line".
        if (action != msg.end() && action->is_number_integer()) {
            e.operation = "action " + std::to_string(action->get<long long>());
        }
        const auto key = msg.find("deviceKey");
        if (key != msg.end() && key->is_string()) e.serial = key->get<std::string>();
        const auto data = msg.find("data");
        // The nested key is used only when there is no top-level one and exactly one device is
        // listed; with two, neither could stand for the whole line.
        if (e.serial.empty() && data != msg.end() && data->is_array() && data->size() == 1 &&
            data->front().is_object()) {
            const auto inner = data->front().find("deviceKey");
            if (inner != data->front().end() && inner->is_string()) {
                e.serial = inner->get<std::string>();
            }
        }
    } catch (const Json::exception&) {
    }
}

}  // namespace

void PushRecording::line(ExchangeDirection direction, std::string_view bytes, std::string outcome,
                         bool failed, double durationMs) const {
    if (!recorder) return;
    try {
        // The start is counted back from now: a line recorded at 12:00:05 with durationMs 2000 is
        // dated 12:00:03.
        ExchangeEntry e;
        // Entries carry the time the exchange began.
        e.time = std::chrono::system_clock::now() -
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                     std::chrono::duration<double, std::milli>(durationMs));
        e.kind = ExchangeKind::Push;
        e.direction = direction;
        e.peer = peer;
        e.method = "LINE";
        e.url = "tcp://" + peer;
        describe(bytes, e);
        setRecordedBody(e.requestBody, e.requestBodySize, bytes);
        e.durationMs = durationMs;
        e.outcome = std::move(outcome);
        e.failed = failed;
        recorder->record(std::move(e));
    } catch (...) {
        // Recording never takes the link down.
    }
}

}  // namespace facedesk
