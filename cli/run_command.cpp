// An operation of the registry on one terminal or on many.
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "cli/cli_output.h"
#include "cli/commands.h"
#include "cli/run_recorder.h"
#include "client/ovira.h"
#include "site/batch_operations.h"

namespace facedesk::cli {

namespace {

bool isFtp(const LanOperation& op) {
    return op.verb == LanVerb::Ftp;
}

// The key under which the recorder is asked for a terminal's last exchange, which keeps terminals
// running at the same time apart.
std::string peerOf(const std::string& ip, int port) {
    return ip + ":" + std::to_string(port);
}

// Gives no value for an empty text and for one parseReply throws on, so callers treat "no reply"
// and "unreadable reply" alike.
std::optional<Json> jsonOf(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        return parseReply(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The text that tells why the terminal said no, or why the exchange failed.
std::string failureText(JobOutcome outcome, const std::optional<Json>& reply,
                        const std::string& clientText) {
    // The terminal's own message wins only for a refusal with a readable reply; otherwise the
    // client's text is used, and a fixed sentence when that is empty.
    if (outcome == JobOutcome::Refused && reply) {
        const std::string msg = memberMsg(*reply);
        return msg.empty() ? "the terminal reported failure" : msg;
    }
    if (!clientText.empty()) return clientText;
    return outcome == JobOutcome::BadReply ? "the terminal sent an empty reply"
                                           : "the exchange failed";
}

int runOnOne(const CommandLine& command, const Settings& settings) {
    const LanOperation& op = *command.operation;
    const BatchTarget& target = command.targets.front();
    TOvira client(settings);
    client.setWaitHook([] { return !interrupted(); });
    client.Offline_initialize(target.ip, target.password);
    const LanCallResult call = runLanOperation(client, op, command.values);
    // Tested before the result, so a call cut short by Ctrl+C ends as interrupted and not as a
    // usage or transport error.
    if (interrupted()) {
        printMessage("interrupted");
        return kExitInterrupted;
    }
    // Nothing reached the terminal, so the fault lies in the command line and there is no reply to
    // print.
    if (!call.sent) {
        printMessage(call.message);
        return kExitUsage;
    }
    // The terminal's reply, whether it said yes or no.
    const auto reply = isFtp(op) ? std::nullopt : jsonOf(client.lastReply());
    if (reply) printLine(compactText(*reply));
    if (call.ok) return kExitSuccess;

    const JobOutcome outcome = classifyFailure(client.lastExchange());
    printMessage(target.ip + ": " + std::string(outcomeName(outcome)) + ": " +
                 failureText(outcome, reply, call.message));
    return exitStatusOf(outcome);
}

int runOnMany(const CommandLine& command, const Settings& settings, RunRecorder& recorder) {
    const std::string path(command.operation->path);
    std::mutex mutex;
    int worst = kExitSuccess;
    // `index` is the position in command.targets, the same list start() is given. The lambda holds
    // references to this function's locals, so they must outlive the engine.
    const auto onResult = [&](std::size_t index, const BatchResult& result, BatchProgress) {
        const BatchTarget& target = command.targets[index];
        Json line = Json::object();
        if (command.targetKind == TargetKind::Site) line["name"] = target.name;
        line["ip"] = target.ip;
        line["outcome"] = std::string(outcomeName(result.outcome));
        line["message"] = result.message;
        line["durationMs"] = result.duration.count();
        // The reply as recorded; one cut short by the recording limit is left out.
        std::optional<Json> reply;
        if (const auto exchange = recorder.takeLast(peerOf(target.ip, settings.terminalHttpPort));
            exchange && exchange->responseBody.size() == exchange->responseBodySize) {
            reply = jsonOf(exchange->responseBody);
        }
        // JSON null stands for no reply, an unreadable one and one cut short, so each line has the
        // same member.
        line["reply"] = reply ? std::move(*reply) : Json(nullptr);
        printLine(jsonLine(line));
        // The lock guards `worst` alone; the line is already printed. The highest status wins: a
        // refusal (1) and a transport failure (3) give 3, in whatever order they finish.
        std::lock_guard lock(mutex);
        worst = std::max(worst, exitStatusOf(result.outcome));
    };

    // Declared after `mutex` and `worst`, so on the early return as well the engine is destroyed
    // before what onResult refers to.
    auto engine = std::make_unique<BatchEngine>(settings);
    std::string error;
    if (!engine->start(lanBatch(path, path, command.values), command.targets, onResult, nullptr,
                       error)) {
        printMessage(error);
        return kExitUsage;
    }
    // Waits in slices of 100 ms so that an interrupt is noticed while terminals are still working.
    while (!engine->wait(std::chrono::milliseconds(100))) {
        if (interrupted()) {
            // Queued terminals are not started; going away aborts the running requests.
            engine->cancel();
            engine.reset();
            break;
        }
    }
    engine.reset();
    // Asked again after the loop: an interrupt that came after its last check still gives the
    // interrupted status instead of `worst`.
    if (interrupted()) {
        printMessage("interrupted");
        return kExitInterrupted;
    }
    std::lock_guard lock(mutex);
    return worst;
}

}  // namespace

int runOperation(const CommandLine& command) {
    catchInterrupts();
    // Made even without --har, because runOnMany reads the replies back from it; the second
    // argument tells whether a HAR file is wanted.
    auto recorder = std::make_shared<RunRecorder>(true, !command.harFile.empty());
    Settings settings;
    settings.recorder = recorder;
    settings.batchConcurrency = command.jobs;
    const int status = command.targetKind == TargetKind::Ip
                           ? runOnOne(command, settings)
                           : runOnMany(command, settings, *recorder);
    // With a HAR file the run's status goes through finishHar, whose result becomes the exit
    // status.
    return command.harFile.empty() ? status : finishHar(command.harFile, *recorder, status);
}

}  // namespace facedesk::cli
