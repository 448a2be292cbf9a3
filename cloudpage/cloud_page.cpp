#include "cloudpage/cloud_page.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>

#include "client/exchange_recording.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "client/request_encoder.h"
#include "pushlink/push_link.h"
#include "ui_cloud_page.h"

using facedesk::HttpMethod;

namespace {

// The reply's "code" member as the page shows it: a text as it is, a number as
// its decimal text, nothing when absent.
std::string codeText(const facedesk::Json& reply) {
    const auto it = reply.find("code");
    if (it == reply.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : facedesk::compactText(*it);
}

}  // namespace

CloudPage::CloudPage(QWidget* parent, facedesk::Dialogs& dialogs,
                     const facedesk::Settings& settings, facedesk::WaitHook waitHook)
    : QWidget(parent),
      ui(new Ui::CloudPage),
      dialogs_(dialogs),
      settings_(settings),
      waitHook_(std::move(waitHook)) {
    ui->setupUi(this);
    // The application samples live in the settings, shared with the push link.
    ui->Edit2->setText(QString::fromStdString(settings_.samples.appId));
    ui->Edit3->setText(QString::fromStdString(settings_.samples.appKey));
    ui->Edit4->setText(QString::fromStdString(settings_.samples.appSecret));
    connectHandlers();
    pushLink_ = std::make_unique<facedesk::PushLink>(settings_, pushLinkHooks());
    connectPushLinkHandlers();
}

CloudPage::~CloudPage() {
    // Joins the reader while the widgets its hand-offs reach still exist.
    pushLink_.reset();
    delete ui;
}

void CloudPage::connectHandlers() {
    // Buttons left out here have no handler of ours; the push-link corner is
    // wired with its handlers.
    const std::pair<QPushButton*, void (CloudPage::*)()> handlers[] = {
        {ui->BitBtn1, &CloudPage::BitBtn1Click},   {ui->BitBtn2, &CloudPage::BitBtn2Click},
        {ui->BitBtn3, &CloudPage::BitBtn3Click},   {ui->BitBtn4, &CloudPage::BitBtn4Click},
        {ui->BitBtn24, &CloudPage::BitBtn24Click}, {ui->BitBtn11, &CloudPage::BitBtn11Click},
        {ui->BitBtn12, &CloudPage::BitBtn12Click}, {ui->BitBtn15, &CloudPage::BitBtn15Click},
        {ui->BitBtn27, &CloudPage::BitBtn27Click}, {ui->BitBtn28, &CloudPage::BitBtn28Click},
        {ui->Button2, &CloudPage::Button2Click},   {ui->BitBtn5, &CloudPage::BitBtn5Click},
        {ui->BitBtn6, &CloudPage::BitBtn6Click},   {ui->BitBtn7, &CloudPage::BitBtn7Click},
        {ui->BitBtn16, &CloudPage::BitBtn16Click}, {ui->BitBtn17, &CloudPage::BitBtn17Click},
        {ui->BitBtn25, &CloudPage::BitBtn25Click}, {ui->BitBtn8, &CloudPage::BitBtn8Click},
        {ui->BitBtn9, &CloudPage::BitBtn9Click},   {ui->BitBtn10, &CloudPage::BitBtn10Click},
        {ui->BitBtn18, &CloudPage::BitBtn18Click}, {ui->BitBtn13, &CloudPage::BitBtn13Click},
        {ui->BitBtn14, &CloudPage::BitBtn14Click}, {ui->BitBtn19, &CloudPage::BitBtn19Click},
    };
    for (const auto& [button, handler] : handlers) {
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { runGuarded([this, handler] { (this->*handler)(); }); });
    }
}

void CloudPage::appendMemo(const std::string& text) {
    ui->Memo1->appendPlainText(QString::fromStdString(text));
}

void CloudPage::runGuarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const facedesk::SilentAbort&) {
        // Its message was shown where it was thrown.
    } catch (const std::exception& e) {
        dialogs_.error(this, QString::fromStdString(e.what()));
    } catch (...) {
        dialogs_.error(this, tr("未知错误。"));
    }
}

void CloudPage::sendPageRequest(const PageRequest& request) {
    versionNo = ui->Edit1->text().toStdString();
    appId = ui->Edit2->text().toStdString();

    // No connect or read time-out of its own; the deadline and the reply cap
    // still hold, and closing the window (through the wait hook) ends a
    // request at once.
    facedesk::HttpTransport http({.connectTimeoutMs = 0,
                                  .readIdleTimeoutMs = 0,
                                  .deadlineMs = settings_.httpDeadlineMs,
                                  .replyCapBytes = settings_.httpReplyCapBytes});
    http.setWaitHook(waitHook_);

    facedesk::RequestSpec spec;
    spec.method = request.method;
    spec.base = settings_.cloudUrlRoot;
    spec.path = {versionNo, appId};
    spec.path.insert(spec.path.end(), request.path.begin(), request.path.end());
    // Forms leave out every empty value, the token too; queries keep "name=".
    if (request.commonFields) {
        spec.fields = {{"versionNo", versionNo}, {"appId", appId}, {"token", token}};
    }
    for (const auto& [name, value] : request.fields) spec.fields.push_back({name, value});
    const facedesk::EncodedRequest wire = facedesk::encodeRequest(spec);

    std::string reply;
    facedesk::TransportResult transport =
        http.perform(wire.method, wire.url, wire.body, reply, settings_.recorder != nullptr);
    // Request errors end the click silently, except one that kept the request
    // from going out at all: silence would read as a platform that never answers.
    if (transport.outcome == facedesk::TransportOutcome::NotSent) appendMemo(transport.error);

    // The platform's answer is the display; lines written before an error stay.
    const auto display = [&]() -> std::string_view {
        if (reply.empty()) return facedesk::kDecisionEmptyReply;
        try {
            const facedesk::Json json = facedesk::parseReply(reply);
            if (!json.is_object()) return facedesk::kDecisionUnreadable;
            const bool success = facedesk::memberResult(json) == 1;
            appendMemo((success ? tr("result:成功") : tr("result:失败")).toStdString());
            if (success) {
                const std::string data = facedesk::memberDataText(json);
                appendMemo("data:" + data);
                if (request.onData) request.onData(data);
            }
            appendMemo("msg:" + facedesk::memberMsg(json));
            appendMemo("code:" + codeText(json));
            return success ? facedesk::kDecisionSuccess : facedesk::kDecisionRefused;
        } catch (const std::exception&) {
            return facedesk::kDecisionUnreadable;
        }
    };
    const std::string_view decision = transport.ok() ? display() : facedesk::kDecisionSuccess;

    if (settings_.recorder) {
        const std::vector<std::string_view> pieces(request.path.begin(), request.path.end());
        facedesk::recordExchange(*settings_.recorder,
                                 {.kind = facedesk::ExchangeKind::Cloud,
                                  .operation = facedesk::joinedPath(pieces),
                                  .method = facedesk::methodName(wire.method),
                                  .url = wire.url,
                                  .requestBody = wire.body,
                                  .responseBody = reply,
                                  .decision = decision},
                                 std::move(transport));
    }
}
