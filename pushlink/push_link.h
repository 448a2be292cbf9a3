#pragma once
// The push-link corner of the hidden page without its widgets: the link, its
// reader, the reconnect logic and the extra clients. The window owns one
// PushLink, calls it from its button and timer handlers on the UI thread and
// receives every effect through the hooks below.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/http_transport.h"
#include "common/settings.h"
#include "pushlink/push_connection.h"
#include "pushlink/rev_data_thread.h"

namespace facedesk {

struct PushLinkHooks {
    // --- UI thread, from inside a PushLink call ---
    // Appends one line to Memo1 (reconnectLine and reconnect error texts).
    std::function<void(const std::string&)> appendLine;
    // The line that announces each reconnect attempt, in the window's language.
    std::string reconnectLine = "准备重连...";
    // Enables or disables tmrTcpLink (from reconnectTick()).
    std::function<void(bool)> setReconnectTimer;
    // true: "connect" disabled, "disconnect" enabled; false: the reverse.
    std::function<void(bool linked)> setLinkButtons;
    // A message box: "setsockopt KeepAlive Error!" / "WSAIoctl KeepAlive Error!".
    std::function<void(const std::string&)> showMessage;

    // --- reader thread: post to the UI thread, never wait for it ---
    // Appends one record line to Memo1.
    std::function<void(const std::string&)> recordLine;
    // The link failed under a reader not asked to stop: enable tmrTcpLink.
    std::function<void()> linkLost;
    // A reader ended; hand the id back through PushLink::readerEnded().
    std::function<void(std::uint64_t)> readerEnded;
};

class PushLink {
public:
    PushLink(Settings settings, PushLinkHooks hooks);
    // Stops the reader and closes every connection; no hook fires afterwards.
    ~PushLink();
    PushLink(const PushLink&) = delete;
    PushLink& operator=(const PushLink&) = delete;

    // "connect": opens the link, subscribes, starts a reader, switches the
    // buttons. False with `error` (for the error message box) when the link
    // is already open or cannot be opened; then nothing changes.
    bool connect(std::string& error);
    // "disconnect": stops the reader first (so no reconnect is triggered),
    // closes the link, switches the buttons. A pending reconnect stays pending.
    void disconnect();
    // tmrTcpLink's tick: timer off, hooks.reconnectLine, close the link if open,
    // reopen it with a new reader; on failure the error text and timer on.
    void reconnectTick();
    // "Create Clients": n + 1 extra subscribed connections, none for negative
    // n. False with `error` on a connect failure; those opened so far stay.
    bool createClients(int n, std::string& error);
    // "测试发送记录": posts the sample record; reports nothing.
    void sendTestRecord(WaitHook waitHook = {});

    // The UI thread's answer to hooks.readerEnded: forgets that reader (and
    // its failed link) if it is still the current one.
    void readerEnded(std::uint64_t readerId);

    bool linkOpen();
    bool readerRunning() const { return reader_ && !reader_->finished(); }
    std::size_t extraClientCount() const { return extraClients_.size(); }

private:
    // Collects a reader that ended by a read failure, with its dead link.
    void reapFinishedReader();
    // Shuts the link down without asking the reader to stop, so it reports
    // the loss like any other failing read.
    void closeLink();
    bool openLink(std::string& error);
    void warn(const std::string& text);

    const Settings settings_;
    const PushLinkHooks hooks_;
    const PushRecording recording_;
    PushConnection link_;
    std::unique_ptr<TRevDataThread> reader_;
    std::uint64_t nextReaderId_ = 1;
    std::vector<std::unique_ptr<PushConnection>> extraClients_;
};

}  // namespace facedesk
