/*
 * Turns the enum values and outcome strings that the log records in English into captions for the
 * dock. A recorded outcome is looked up by exact match in a fixed table, then tried against one
 * prefix, and otherwise passes through as recorded. Text is translated at each lookup rather than
 * when the table is built, so no caption is cached here. One function bundles the labels and small
 * formatters as std::string values for the code that builds the raw request and reply text.
 */
#include "app/exchange_words.h"

#include <QCoreApplication>
#include <iterator>

namespace facedesk {

namespace {

// Must stay equal to the literal context in the QT_TRANSLATE_NOOP calls below. The macro only
// marks text for extraction, and a lookup under another context would not find its translation.
constexpr const char* kContext = "ExchangeWords";

// When no translation is installed, translate returns its source, so the Chinese caption itself is
// shown.
QString words(const char* source) {
    return QCoreApplication::translate(kContext, source);
}

// Outcomes as the core records them, with their caption.
struct KnownOutcome {
    // Compared whole and case-sensitively, so "refused" does not catch "refused: length required";
    // each has its own row.
    std::string_view recorded;
    const char* caption;
};

// Order carries no meaning because matches are exact and no key occurs twice. An outcome without a
// row still shows, but untranslated.
constexpr KnownOutcome kOutcomes[] = {
    // Transport outcomes and the console's verdict on a reply.
    {"completed", QT_TRANSLATE_NOOP("ExchangeWords", "完成")},
    {"error-status", QT_TRANSLATE_NOOP("ExchangeWords", "错误状态码")},
    {"not-sent", QT_TRANSLATE_NOOP("ExchangeWords", "未发送")},
    {"connect-failed", QT_TRANSLATE_NOOP("ExchangeWords", "连接失败")},
    {"timed-out", QT_TRANSLATE_NOOP("ExchangeWords", "超时")},
    {"deadline-exceeded", QT_TRANSLATE_NOOP("ExchangeWords", "超过时限")},
    {"reply-too-large", QT_TRANSLATE_NOOP("ExchangeWords", "回复过大")},
    {"cancelled", QT_TRANSLATE_NOOP("ExchangeWords", "已取消")},
    {"aborted-by-peer", QT_TRANSLATE_NOOP("ExchangeWords", "对端中断")},
    {"server-refused", QT_TRANSLATE_NOOP("ExchangeWords", "服务器拒绝")},
    {"protocol-error", QT_TRANSLATE_NOOP("ExchangeWords", "协议错误")},
    {"local-error", QT_TRANSLATE_NOOP("ExchangeWords", "本地错误")},
    {"failed", QT_TRANSLATE_NOOP("ExchangeWords", "失败")},
    {"success", QT_TRANSLATE_NOOP("ExchangeWords", "成功")},
    {"refused", QT_TRANSLATE_NOOP("ExchangeWords", "被拒绝")},
    {"empty-reply", QT_TRANSLATE_NOOP("ExchangeWords", "空回复")},
    {"unreadable-reply", QT_TRANSLATE_NOOP("ExchangeWords", "回复无法读取")},
    {"resent", QT_TRANSLATE_NOOP("ExchangeWords", "已重新发送")},
    // The callback server's answers.
    {"accepted", QT_TRANSLATE_NOOP("ExchangeWords", "已接受")},
    {"not found", QT_TRANSLATE_NOOP("ExchangeWords", "未找到")},
    {"dropped: unreadable time or count",
     QT_TRANSLATE_NOOP("ExchangeWords", "已丢弃：时间或数量无法读取")},
    {"body over limit", QT_TRANSLATE_NOOP("ExchangeWords", "正文超过上限")},
    {"busy: body budget spent", QT_TRANSLATE_NOOP("ExchangeWords", "繁忙：正文额度已用完")},
    {"refused: control character in the request line",
     QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：请求行中有控制字符")},
    {"refused: method not allowed", QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：不允许的方法")},
    {"refused: header block over limit",
     QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：请求头超过上限")},
    {"refused: differing Content-Length values",
     QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：Content-Length 的值不一致")},
    {"refused: unsupported transfer coding",
     QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：不支持的传输编码")},
    {"refused: Content-Length with Transfer-Encoding",
     QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：Content-Length 与 Transfer-Encoding 并存")},
    {"refused: length required", QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：缺少长度")},
    {"refused: bad Content-Length",
     QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：Content-Length 无效")},
    {"refused: body over limit", QT_TRANSLATE_NOOP("ExchangeWords", "已拒绝：正文超过上限")},
    // Push-link lines.
    {"sent", QT_TRANSLATE_NOOP("ExchangeWords", "已发送")},
    {"received", QT_TRANSLATE_NOOP("ExchangeWords", "已接收")},
};

// Spelled with a space and a colon, unlike the table's "not-sent", so the two never match the same
// text.
constexpr std::string_view kNotSentPrefix = "not sent: ";

// Passes the length explicitly because a string_view need not end in NUL. Bytes that are not valid
// UTF-8 become replacement characters.
QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// There is no default case, so a compiler can warn when a new kind lacks a caption. Such a value
// would give an empty string at run time.
QString kindText(ExchangeKind kind) {
    switch (kind) {
        case ExchangeKind::Lan:
            return words(QT_TRANSLATE_NOOP("ExchangeWords", "局域网"));
        case ExchangeKind::Cloud:
            return words(QT_TRANSLATE_NOOP("ExchangeWords", "云平台"));
        case ExchangeKind::Ftp:
            return words(QT_TRANSLATE_NOOP("ExchangeWords", "FTP"));
        case ExchangeKind::Callback:
            return words(QT_TRANSLATE_NOOP("ExchangeWords", "回调"));
        case ExchangeKind::Push:
            return words(QT_TRANSLATE_NOOP("ExchangeWords", "推送"));
    }
    return {};
}

QString directionText(ExchangeDirection direction) {
    return direction == ExchangeDirection::Out ? words(QT_TRANSLATE_NOOP("ExchangeWords", "发出"))
                                               : words(QT_TRANSLATE_NOOP("ExchangeWords", "收到"));
}

// The exact lookup runs first, and the prefix is tried only when no row matches. For example, "not
// sent: Connection reset" becomes "未发送：Connection reset", with the socket's part left as it was
// recorded.
QString outcomeText(std::string_view outcome) {
    for (const KnownOutcome& known : kOutcomes) {
        if (known.recorded == outcome) return words(known.caption);
    }
    // A push line that could not be sent carries the socket's error after the prefix.
    if (outcome.starts_with(kNotSentPrefix)) {
        return words(QT_TRANSLATE_NOOP("ExchangeWords", "未发送：%1"))
            .arg(fromUtf8(outcome.substr(kNotSentPrefix.size())));
    }
    // An outcome unknown here stays readable instead of turning blank.
    return fromUtf8(outcome);
}

// None gives an empty string, so callers test for it before they show a message.
QString replayProblemText(ReplayProblem problem) {
    switch (problem) {
        case ReplayProblem::None:
            break;
        case ReplayProblem::NotOurRequest:
            return words(QT_TRANSLATE_NOOP("ExchangeWords",
                                           "只有控制台发出的局域网和云平台请求才能再次发送。"));
        case ReplayProblem::BodyShortened:
            return words(QT_TRANSLATE_NOOP(
                "ExchangeWords", "请求正文在记录中被截短（超过 64 KiB），无法再次发送。"));
        case ReplayProblem::UnknownMethod:
            return words(QT_TRANSLATE_NOOP("ExchangeWords", "未知的请求方法。"));
        case ReplayProblem::NoUrl:
            return words(QT_TRANSLATE_NOOP("ExchangeWords", "该记录没有 URL。"));
        case ReplayProblem::NulInBody:
            return words(
                QT_TRANSLATE_NOOP("ExchangeWords", "请求正文含有 NUL 字节，无法写进 shell 命令。"));
    }
    return {};
}

// The two plain labels are translated now, the three callbacks each time they run. The callbacks
// capture nothing, so the returned struct may be kept after this call.
ExchangeTextWords exchangeTextWords() {
    ExchangeTextWords w;
    w.status = words(QT_TRANSLATE_NOOP("ExchangeWords", "状态")).toStdString();
    w.outcome = words(QT_TRANSLATE_NOOP("ExchangeWords", "结果")).toStdString();
    w.outcomeText = [](std::string_view outcome) { return outcomeText(outcome).toStdString(); };
    // %1 takes the kept size and %2 the full one: 65536 of 70000 gives "[已截短：65536 / 70000 字节]".
    w.shortened = [](std::size_t kept, std::size_t full) {
        return words(QT_TRANSLATE_NOOP("ExchangeWords", "[已截短：%1 / %2 字节]"))
            .arg(kept)
            .arg(full)
            .toStdString();
    };
    w.binary = [](std::size_t size) {
        return words(QT_TRANSLATE_NOOP("ExchangeWords", "[%1 字节二进制数据]"))
            .arg(size)
            .toStdString();
    };
    return w;
}

}  // namespace facedesk
