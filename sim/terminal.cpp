// One simulated terminal as the services see it: its request log, canned
// replies and faults in front of the model, and its connection counts.
#include <arpa/inet.h>

#include <ctime>

#include "sim/photos.h"
#include "sim/sim_internal.h"

namespace facedesk::sim {

namespace {

// The request log holds at most this many bytes of bodies per terminal.
constexpr std::size_t kLogBytes = 16u << 20;
constexpr std::size_t kFtpLogLines = 1000;
constexpr std::size_t kLineBodyBytes = 160;

// The value of "data" is left open. A user of this prefix must add a JSON value and the closing
// brace, as the Huge and Nested answers do.
const char* kOkPrefix = R"({"success":true,"result":1,"msg":"ok","data":)";

HttpAnswer fromCanned(const CannedReply& r) {
    HttpAnswer a;
    a.status = r.status;
    a.contentType = r.contentType;
    a.prefix = r.body;
    a.extraHeaders = r.extraHeaders;
    a.stallMs = r.stallMs;
    a.reset = r.reset;
    a.closeAfter = r.closeAfter;
    return a;
}

// At most `max` bytes, cut at a character boundary, line breaks shown as blanks.
std::string shortText(const std::string& text, std::size_t max) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so the cut moves back until it no longer
    // splits a character. With "aé" (3 bytes) and max 2, the byte at 2 is a continuation, the cut
    // becomes 1 and the result is "a...".
    std::size_t cut = std::min(max, text.size());
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    std::string out = text.substr(0, cut);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    if (cut < text.size()) out += "...";
    return out;
}

}  // namespace

// --- small shared pieces ------------------------------------------------------

void StopSignal::reset() {
    std::lock_guard lock(mutex_);
    raised_ = false;
}

void StopSignal::raise() {
    {
        // The flag changes under the lock, so a waiter cannot miss it between testing the flag and
        // going to sleep. Notifying after the unlock spares the woken threads a wait for the
        // mutex.
        std::lock_guard lock(mutex_);
        raised_ = true;
    }
    changed_.notify_all();
}

bool StopSignal::raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
}

bool StopSignal::sleepFor(std::chrono::milliseconds duration) const {
    return sleepUntil(std::chrono::steady_clock::now() + duration);
}

CallbackCounts CallbackStats::counts() const {
    return {queued.load(), sent.load(), answered.load(), failed.load(), dropped.load()};
}

// Takes off the length of each part until the offset falls inside one. With a prefix of 3, countA
// 5 and countB 2, offset 9 becomes 6, then 1, which is fillB. Past the end it gives a zero byte.
char HttpAnswer::at(std::uint64_t offset) const {
    if (offset < prefix.size()) return prefix[offset];
    offset -= prefix.size();
    if (offset < countA) return fillA;
    offset -= countA;
    if (offset < countB) return fillB;
    offset -= countB;
    return offset < suffix.size() ? suffix[offset] : '\0';
}

std::string hostOf(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text,
                  sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
                  sizeof text);
    }
    return text;
}

std::string clockText() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The reentrant form is needed because exchange lines are written on several serving threads.
    localtime_r(&now, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}

// --- Terminal::Impl --------------------------------------------------------------

Terminal::Impl::Impl(const TerminalConfig& terminalConfig, const SimulatorConfig& sim,
                     ModelSettings modelSettings)
    : config(terminalConfig), simConfig(sim), model(std::move(modelSettings)) {
    inet_pton(AF_INET, config.address.c_str(), &ip);
    // The model's side has its own settings; this copy is what setFaults later replaces, while
    // config.faults keeps the initial list.
    faults = config.faults;
}

void Terminal::Impl::line(const std::string& text) const {
    if (simConfig.exchangeLine)
        simConfig.exchangeLine(clockText() + " " + config.address + " " + text);
}

// Works in three steps: under mutex it picks a canned reply, copies the faults and logs the
// request; then it builds the answer; last it applies delivery faults and writes the exchange
// line. The model is asked only when neither a canned reply nor a content fault decides the
// answer, so those leave its state alone and cause no callbacks.
HttpAnswer Terminal::Impl::serve(RecordedRequest request) {
    // Copied because the request itself is moved into the log before the answer is built.
    const std::string method = request.method;
    const std::string path = request.path;
    LanRequest lan{request.method, request.path,
                   request.method == "GET" ? request.queryPairs : request.fields};
    std::optional<CannedReply> canned;
    std::vector<Fault> activeFaults;
    {
        std::lock_guard lock(mutex);
        // A queue used up stays in the map as an empty deque, hence the test for empty; the
        // standing reply for the path then applies again, and after it the default one.
        if (auto q = queued.find(path); q != queued.end() && !q->second.empty()) {
            canned = std::move(q->second.front());
            q->second.pop_front();
        } else if (auto t = table.find(path); t != table.end()) {
            canned = t->second;
        } else if (fallback) {
            canned = *fallback;
        }
        activeFaults = faults;
        if (simConfig.requestLogCap > 0) {
            logBytes += request.body.size();
            log.push_back(std::move(request));
            // The oldest requests go until both limits hold, but the byte limit spares the newest:
            // a single body above it is still kept, so that lastRequest() can return it.
            while (log.size() > simConfig.requestLogCap ||
                   (logBytes > kLogBytes && log.size() > 1)) {
                logBytes -= log.front().body.size();
                log.pop_front();
            }
        }
    }
    changed.notify_all();

    HttpAnswer answer;
    std::string note;
    // A canned reply is delivered as written, with no faults applied to it.
    const ReplyFaults faulty = canned ? ReplyFaults{} : replyFaults(activeFaults, path);
    const Fault* content = faulty.content;
    if (canned) {
        answer = fromCanned(*canned);
        note = " [canned]";
    } else if (content != nullptr && content->kind == FaultKind::Html500) {
        answer = fromCanned(CannedReply::html500());
    } else if (content != nullptr && content->kind == FaultKind::Reset) {
        answer.reset = true;
    } else if (content != nullptr && content->kind == FaultKind::Empty) {
        answer = fromCanned(CannedReply::emptyBody());
    } else if (content != nullptr && content->kind == FaultKind::Huge) {
        answer.prefix = std::string(kOkPrefix) + "\"";
        answer.suffix = "\"}";
        // The argument is the size of the whole body. Prefix and suffix take 46 + 2 = 48 bytes, so
        // 1000 gives 952 fill characters; an argument from 0 to 48 gives the bare 48 bytes with an
        // empty string as data.
        const auto overhead = answer.prefix.size() + answer.suffix.size();
        answer.countA = static_cast<std::uint64_t>(content->arg) > overhead
                            ? static_cast<std::uint64_t>(content->arg) - overhead
                            : 0;
    } else if (content != nullptr && content->kind == FaultKind::Nested) {
        // An argument of 3 makes "data" [[[]]]: valid JSON, nested as deep as asked.
        answer.prefix = kOkPrefix;
        answer.fillA = '[';
        answer.countA = static_cast<std::uint64_t>(content->arg);
        answer.fillB = ']';
        answer.countB = static_cast<std::uint64_t>(content->arg);
        answer.suffix = "}";
    } else {
        // The terminal's own answer.
        LanAnswer lanAnswer;
        {
            // The model has a lock of its own, taken here after mutex is released. The callbacks
            // are handed on only once this lock is free too, so the sender is not called with the
            // model locked.
            std::lock_guard lock(modelMutex);
            lanAnswer = model.handle(lan, faulty.badPhotoNames);
        }
        answer.status = lanAnswer.status;
        answer.prefix = std::move(lanAnswer.body);
        answer.closeAfter = lanAnswer.closeConnection;
        emit(std::move(lanAnswer.callbacks));
    }
    // Whatever the answer, it may be delivered badly.
    for (const Fault* f : faulty.delivery) {
        switch (f->kind) {
            case FaultKind::Slow:
                // The argument is in seconds: 3 becomes 3000 ms.
                answer.stallMs = static_cast<int>(f->arg * 1000);
                break;
            case FaultKind::Trickle:
                answer.trickleBytesPerSecond = f->arg;
                break;
            case FaultKind::Truncated:
                answer.truncated = true;
                break;
            case FaultKind::Close:
                answer.closeAfter = true;
                break;
            case FaultKind::Chunked:
                answer.chunked = true;
                break;
            case FaultKind::UntilClose:
                answer.untilClose = true;
                break;
            default:
                break;
        }
    }
    if (faulty.any()) {
        std::vector<const Fault*> named = faulty.delivery;
        if (content != nullptr) named.insert(named.begin(), content);
        note = " [fault";
        for (const Fault* f : named) note += " " + faultText(*f);
        if (faulty.badPhotoNames) note += " badphotoname";
        note += "]";
    }
    // The connection adds to this counter while sending, so the terminal must outlive the answers
    // it gives.
    answer.sentBytes = &httpBodyBytes;
    if (answer.reset) {
        line(method + " " + path + " reset" + note);
    } else {
        // Only the prefix is shown, as the fill can be huge; the full size is added when there is
        // any fill.
        line(method + " " + path + " " + std::to_string(answer.status) + " " +
             shortText(answer.prefix, kLineBodyBytes) +
             (answer.countA + answer.countB > 0 ? " (" + std::to_string(answer.size()) + " bytes)"
                                                : std::string()) +
             note);
    }
    return answer;
}

void Terminal::Impl::emit(std::vector<OutgoingCallback> outgoing) {
    for (OutgoingCallback& c : outgoing) {
        if (sender != nullptr) sender->submit(callbacks, config.address, std::move(c));
    }
}

void Terminal::Impl::logFtp(const std::string& command) {
    // The smaller limit wins: a requestLogCap of 50 keeps 50 commands, 5000 keeps 1000, and 0
    // keeps none.
    const std::size_t cap = std::min(simConfig.requestLogCap, kFtpLogLines);
    std::lock_guard lock(mutex);
    if (cap == 0) return;
    ftpLog.push_back(command);
    while (ftpLog.size() > cap) ftpLog.pop_front();
}

// Nothing is returned when neither the canned photos nor the model know the path. A canned photo
// wins over the model's own at the same path.
std::optional<std::string> Terminal::Impl::ftpRead(const std::string& path) const {
    {
        std::lock_guard lock(mutex);
        if (const auto it = cannedPhotos.find(path); it != cannedPhotos.end()) return *it->second;
    }
    std::optional<PhotoSource> source;
    {
        std::lock_guard lock(modelMutex);
        source = model.photo(path);
    }
    if (!source) return std::nullopt;
    if (source->bytes) return *source->bytes;
    return generatePhoto(source->seed);
}

bool Terminal::Impl::ftpIsDirectory(const std::string& path) const {
    {
        // The folders of canned photos exist too.
        const std::string prefix = path == "/" ? path : path + "/";
        std::lock_guard lock(mutex);
        // The map is sorted, so the first key not below the prefix shows whether anything lies
        // under the folder. With "/a/b/f.jpg" stored, "/a" searches for "/a/" and is found; the
        // slash keeps "/a/b/f" from matching.
        const auto it = cannedPhotos.lower_bound(prefix);
        if (it != cannedPhotos.end() && it->first.starts_with(prefix)) return true;
    }
    std::lock_guard lock(modelMutex);
    return model.isDirectory(path);
}

PhotoFaults Terminal::Impl::ftpFaults(const std::string& path) const {
    std::lock_guard lock(mutex);
    return photoFaults(faults, path);
}

int Terminal::Impl::connectionOpened() {
    int number;
    {
        std::lock_guard lock(mutex);
        // This count only goes up, so a number is not given twice, while open falls again with
        // each connectionClosed().
        number = ++accepted;
        ++open;
    }
    changed.notify_all();
    return number;
}

int Terminal::Impl::openCount() const {
    std::lock_guard lock(mutex);
    return open;
}

// Must follow each connectionOpened() exactly once: the limit on open connections and
// waitForOpenConnections() both rely on the balance.
void Terminal::Impl::connectionClosed() {
    {
        std::lock_guard lock(mutex);
        --open;
    }
    changed.notify_all();
}

// --- Terminal ------------------------------------------------------------------

Terminal::Terminal(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
// Defined here because the public header only declares Impl, and unique_ptr needs the full type to
// delete it.
Terminal::~Terminal() = default;

const std::string& Terminal::address() const {
    return d->config.address;
}

// Read from the model, since the configured serial may be empty and the model then holds the one
// in use.
std::string Terminal::serial() const {
    std::lock_guard lock(d->modelMutex);
    return d->model.state().serial;
}

std::string Terminal::password() const {
    std::lock_guard lock(d->modelMutex);
    return d->model.state().password;
}

void Terminal::setReply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(d->mutex);
    d->table[path] = std::move(reply);
}

void Terminal::queueReply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(d->mutex);
    d->queued[path].push_back(std::move(reply));
}

void Terminal::setDefaultReply(CannedReply reply) {
    std::lock_guard lock(d->mutex);
    d->fallback = std::move(reply);
}

void Terminal::clearReplies() {
    std::lock_guard lock(d->mutex);
    d->table.clear();
    d->queued.clear();
    d->fallback.reset();
    d->cannedPhotos.clear();
}

void Terminal::setPhoto(const std::string& path, std::string bytes) {
    // The bytes are moved into shared storage before locking, which keeps the locked part short.
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    std::lock_guard lock(d->mutex);
    d->cannedPhotos[path] = std::move(shared);
}

// Replaces the whole list, including the faults given in the configuration. A request that has
// already copied the old list is still answered by it.
void Terminal::setFaults(std::vector<Fault> faults) {
    std::lock_guard lock(d->mutex);
    d->faults = std::move(faults);
}

std::vector<RecordedRequest> Terminal::requests() const {
    std::lock_guard lock(d->mutex);
    return {d->log.begin(), d->log.end()};
}

RecordedRequest Terminal::lastRequest() const {
    std::lock_guard lock(d->mutex);
    return d->log.empty() ? RecordedRequest{} : d->log.back();
}

std::size_t Terminal::requestCount() const {
    std::lock_guard lock(d->mutex);
    return d->log.size();
}

void Terminal::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->log.clear();
    // Must be cleared together with the log, or serve() would count bytes no longer held and drop
    // requests too early.
    d->logBytes = 0;
    d->ftpLog.clear();
}

// Returns at once if enough requests are logged. What counts is the log's present size, so
// clearRequests() starts the count afresh, and an n above requestLogCap runs into the time-out.
bool Terminal::waitForRequests(std::size_t n, int timeoutMs) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return d->log.size() >= n; });
}

std::vector<std::string> Terminal::ftpCommands() const {
    std::lock_guard lock(d->mutex);
    return {d->ftpLog.begin(), d->ftpLog.end()};
}

std::uint64_t Terminal::httpBodyBytesSent() const {
    return d->httpBodyBytes.load();
}

std::uint64_t Terminal::ftpDataBytesSent() const {
    return d->ftpDataBytes.load();
}

int Terminal::acceptedConnections() const {
    std::lock_guard lock(d->mutex);
    return d->accepted;
}

int Terminal::openConnections() const {
    std::lock_guard lock(d->mutex);
    return d->open;
}

bool Terminal::waitForOpenConnections(int n, int timeoutMs) const {
    std::unique_lock lock(d->mutex);
    // The count must equal n when the waiter checks it; having passed n in the meantime is not
    // enough.
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return d->open == n; });
}

nlohmann::ordered_json Terminal::state() const {
    std::lock_guard lock(d->modelMutex);
    return stateToJson(d->model.state());
}

// The scheduler and a test may call this at the same time; the model's lock puts them in turn. The
// callbacks are submitted after it is released, as in serve().
void Terminal::recognizeNow() {
    std::vector<OutgoingCallback> outgoing;
    {
        std::lock_guard lock(d->modelMutex);
        outgoing = d->model.recognize();
    }
    d->emit(std::move(outgoing));
}

void Terminal::heartbeatNow() {
    std::vector<OutgoingCallback> outgoing;
    {
        std::lock_guard lock(d->modelMutex);
        outgoing = d->model.heartbeat();
    }
    d->emit(std::move(outgoing));
}

CallbackCounts Terminal::callbackCounts() const {
    return d->callbacks->counts();
}

}  // namespace facedesk::sim
