/*
 * Keeps one subscribed link with one reader thread, plus extra connections that are opened and
 * held without a reader. connect() and reconnectTick() both go through openLink(), which starts
 * the reader only after the subscription was sent. The reader borrows link_'s descriptor, so each
 * teardown here ends the reader before closing link_.
 */
#include "pushlink/push_link.h"

#include <system_error>

#include "pushlink/push_messages.h"
#include "pushlink/sample_record_post.h"

namespace facedesk {

// recording_ reads settings_, not the moved-from parameter, so settings_ must stay declared before
// it in the class.
PushLink::PushLink(Settings settings, PushLinkHooks hooks)
    : settings_(std::move(settings)),
      hooks_(std::move(hooks)),
      recording_{settings_.recorder,
                 settings_.pushHost + ":" + std::to_string(settings_.pushPort)} {}

PushLink::~PushLink() {
    if (reader_) reader_->stop();
    reader_.reset();
    link_.close();
    extraClients_.clear();
}

void PushLink::warn(const std::string& text) {
    if (hooks_.showMessage) hooks_.showMessage(text);
}

void PushLink::reapFinishedReader() {
    // link_ still holds a descriptor after its reader has ended; without this step linkOpen()
    // would report a dead link as open.
    if (reader_ && reader_->finished()) {
        reader_.reset();
        link_.close();
    }
}

bool PushLink::linkOpen() {
    reapFinishedReader();
    return link_.isOpen();
}

void PushLink::closeLink() {
    // Must come before join(): it wakes the blocked read, without which the join could wait as
    // long as the peer stays silent.
    link_.shutdown();
    if (reader_) {
        reader_->join();
        reader_.reset();
    }
    link_.close();
}

bool PushLink::openLink(std::string& error) {
    const auto warnHook = [this](const std::string& text) { warn(text); };
    if (!link_.open(settings_.pushHost, settings_.pushPort, subscriptionLine(settings_.samples),
                    warnHook, error, &recording_)) {
        return false;
    }
    try {
        // Each reader gets a fresh id, so a late notice from an old one cannot be taken for the
        // current reader.
        reader_ = std::make_unique<TRevDataThread>(
            link_.fd(), nextReaderId_++,
            RevDataCallbacks{hooks_.recordLine, hooks_.linkLost, hooks_.readerEnded}, recording_);
    } catch (const std::system_error& e) {
        // No thread to read it: a link nobody reads is of no use.
        link_.close();
        error = e.what();
        return false;
    }
    return true;
}

bool PushLink::connect(std::string& error) {
    if (linkOpen()) {
        error = "Already connected.";
        return false;
    }
    if (!openLink(error)) return false;
    if (hooks_.setLinkButtons) hooks_.setLinkButtons(true);
    return true;
}

void PushLink::disconnect() {
    if (reader_) {
        reader_->stop();
        reader_.reset();
    }
    link_.close();
    if (hooks_.setLinkButtons) hooks_.setLinkButtons(false);
}

void PushLink::reconnectTick() {
    // Off first, so one tick makes one attempt; only a failed openLink() below turns it on again.
    if (hooks_.setReconnectTimer) hooks_.setReconnectTimer(false);
    if (hooks_.appendLine) hooks_.appendLine(hooks_.reconnectLine);
    if (linkOpen()) closeLink();
    std::string error;
    if (!openLink(error)) {
        if (hooks_.appendLine) hooks_.appendLine(error);
        if (hooks_.setReconnectTimer) hooks_.setReconnectTimer(true);
    }
}

bool PushLink::createClients(int n, std::string& error) {
    if (n < 0) return true;
    const std::string subscription = subscriptionLine(settings_.samples);
    const auto warnHook = [this](const std::string& text) { warn(text); };
    // The bound is inclusive: n = 2 opens three clients, n = 0 opens one. The wide counter lets
    // the loop end even when n is the largest int.
    for (long long i = 0; i <= n; ++i) {
        auto client = std::make_unique<PushConnection>();
        if (!client->open(settings_.pushHost, settings_.pushPort, subscription, warnHook, error,
                          &recording_)) {
            return false;
        }
        extraClients_.push_back(std::move(client));
    }
    return true;
}

void PushLink::sendTestRecord(WaitHook waitHook) {
    postSampleRecord(settings_, std::move(waitHook));
}

void PushLink::readerEnded(std::uint64_t readerId) {
    // If reader 1 ends and reader 2 has replaced it before the notice for 1 is handled, the ids
    // differ and the new link is left alone.
    if (reader_ && reader_->id() == readerId) reapFinishedReader();
}

}  // namespace facedesk
