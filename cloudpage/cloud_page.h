#pragma once
// The hidden cloud test page: fixed sample requests to the cloud platform,
// each with a client of its own per click, every reply shown in Memo1; and
// the push-link corner.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dialogs.h"
#include "client/http_transport.h"
#include "common/settings.h"

class QTimer;

namespace Ui {
class CloudPage;
}

namespace facedesk {
class PushLink;
struct PushLinkHooks;
}  // namespace facedesk

class CloudPage : public QWidget {
    Q_OBJECT

public:
    CloudPage(QWidget* parent, facedesk::Dialogs& dialogs, const facedesk::Settings& settings,
              facedesk::WaitHook waitHook);
    ~CloudPage() override;

    // The page's window fields: versionNo and appId are copied from Edit1 and
    // Edit2 at every request click; token is written only by "鉴权"; taskId
    // only by "开启注册模式".
    std::string versionNo, appId, token, taskId;

    // The page's controls by their names; the push-link corner's handlers
    // live elsewhere and reach their buttons through this.
    Ui::CloudPage* ui;

    // Appends one text to Memo1 (which is never cleared).
    void appendMemo(const std::string& text);
    // Runs a handler; an exception escaping it goes to the error box and the
    // page carries on.
    void runGuarded(const std::function<void()>& handler);

    facedesk::Dialogs& dialogs() { return dialogs_; }
    const facedesk::Settings& settings() const { return settings_; }
    const facedesk::WaitHook& waitHook() const { return waitHook_; }

    // Application group.
    void BitBtn1Click();
    // Device group.
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn24Click();
    void BitBtn11Click();
    void BitBtn12Click();
    void BitBtn15Click();
    void BitBtn27Click();
    // Parameter group.
    void BitBtn28Click();
    void Button2Click();
    // Person group.
    void BitBtn5Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn16Click();
    void BitBtn17Click();
    void BitBtn25Click();
    // Photo group.
    void BitBtn8Click();
    void BitBtn9Click();
    void BitBtn10Click();
    void BitBtn18Click();
    void BitBtn13Click();
    void BitBtn14Click();
    void BitBtn19Click();
    // Push-link corner.
    void BitBtn22Click();
    void BitBtn23Click();
    void BitBtn26Click();
    void BitBtn20Click();
    void tmrTcpLinkTimer();

    // The window's reconnect timer: its ticks reconnect the push link, and
    // the link's failures switch it on.
    void useReconnectTimer(QTimer* timer);

private:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    struct PageRequest {
        facedesk::HttpMethod method;
        std::vector<std::string> path;  // pieces after the application prefix
        Fields fields;                  // the endpoint's own fields or query pairs, in order
        bool commonFields = true;
        // Runs right after the "data:" line of a success reply, with the data text.
        std::function<void(const std::string& data)> onData;
    };

    // One request click: send, display the reply. Request errors end the
    // click without a line, except one that kept the request from being sent.
    void sendPageRequest(const PageRequest& request);
    void connectHandlers();
    void connectPushLinkHandlers();
    facedesk::PushLinkHooks pushLinkHooks();

    facedesk::Dialogs& dialogs_;
    facedesk::Settings settings_;
    facedesk::WaitHook waitHook_;
    // The timer belongs to the window, which may destroy it before the page.
    QPointer<QTimer> tmrTcpLink_;
    std::unique_ptr<facedesk::PushLink> pushLink_;
};
