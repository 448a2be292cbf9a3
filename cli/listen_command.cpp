// The callback server without a window: one JSON line per accepted callback
// until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "callbacks/callback_server.h"
#include "cli/cli_output.h"
#include "cli/commands.h"
#include "cli/line_printer.h"
#include "cli/run_recorder.h"

namespace facedesk::cli {

namespace {

// ISO 8601 on the local clock with its offset: 2024-05-01T08:00:00.123+08:00.
std::string isoTime(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(time);
    const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    char zone[8];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // +0800
    char out[64];
    std::snprintf(out, sizeof out, "%s.%03d%.3s:%.2s", text, static_cast<int>(ms < 0 ? 0 : ms),
                  zone, zone + 3);
    return out;
}

// The route's parameters as the server decoded them, under their names on
// the wire; "time" is the terminal's time stamp as the panel shows it.
Json fieldsOf(CallbackRoute route, const CallbackRecord& r) {
    switch (route) {
        case CallbackRoute::Attendance:
            return {{"deviceKey", r.deviceKey},
                    {"personId", r.personGuid},
                    {"time", r.showTime},
                    {"type", r.rectype}};
        case CallbackRoute::Heartbeat:
            return {{"deviceKey", r.deviceKey},
                    {"time", r.showTime},
                    {"ip", r.ip},
                    {"personCount", r.personCount},
                    {"faceCount", r.faceCount}};
        case CallbackRoute::ImgReg:
            return {{"deviceKey", r.deviceKey},  {"personId", r.personGuid},
                    {"time", r.showTime},        {"ip", r.ip},
                    {"imgPath", r.imgPath},      {"faceId", r.faceId},
                    {"featureKey", r.featureKey}};
        case CallbackRoute::Unknown:
            break;
    }
    return Json::object();
}

const char* pathOf(CallbackRoute route) {
    switch (route) {
        case CallbackRoute::Attendance:
            return "/attendance";
        case CallbackRoute::Heartbeat:
            return "/heartbeat";
        case CallbackRoute::ImgReg:
            return "/imgreg";
        case CallbackRoute::Unknown:
            break;
    }
    return "";
}

std::string callbackLine(const CallbackEvent& event) {
    Json line = Json::object();
    line["time"] = isoTime(event.time);
    line["peer"] = event.peerAddress;
    line["path"] = pathOf(event.route);
    line["fields"] = fieldsOf(event.route, event.record);
    return jsonLine(line);
}

}  // namespace

int listenForCallbacks(const CommandLine& command) {
    // Taken by this thread alone, so blocked before the server's threads start.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // A reader that went away ends the run as an interrupt does.
    LinePrinter printer([] { ::kill(::getpid(), SIGTERM); });
    std::shared_ptr<RunRecorder> recorder;
    if (!command.harFile.empty()) recorder = std::make_shared<RunRecorder>(false, true);

    CallbackServer server(command.port, nullptr);
    server.setEventSink(
        [&printer](const CallbackEvent& event) { printer.push(callbackLine(event)); });
    if (recorder) server.setRecorder(recorder);
    std::string error;
    if (!server.start(error)) {
        printMessage(error);  // it names the port
        return kExitTransport;
    }
    printMessage("listening on port " + std::to_string(command.port) + "; Ctrl+C stops");

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    printer.close();
    if (const std::size_t dropped = printer.dropped(); dropped > 0) {
        printMessage(std::to_string(dropped) + " callbacks were not printed: the output was " +
                     "too slow or closed");
    }
    return recorder ? finishHar(command.harFile, *recorder, kExitSuccess) : kExitSuccess;
}

}  // namespace facedesk::cli
