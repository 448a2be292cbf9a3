/*
 * Turns a recorded exchange into the text the view shows. requestText() and replyText() first take
 * a masked copy when secrets are hidden and something needs masking, then put out the opening
 * lines, the headers and the body. Both pass the body through prettyBody(), which picks a form by
 * looking at the bytes alone, not at the Content-Type. A note follows when the log kept fewer
 * bytes than were sent.
 */
#include "exchanges/exchange_text.h"

#include "callbacks/request_params.h"
#include "client/reply_reader.h"
#include "exchanges/exchange_json.h"
#include "exchanges/masking.h"

namespace facedesk {

namespace {

bool startsLikeJson(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

// Text that fails to parse comes back unchanged, as a JSON body cut short by the log usually does.
// The dump replaces invalid UTF-8 instead of throwing.
std::string prettyJson(std::string_view text, bool& ok) {
    try {
        ok = true;
        return parseReply(std::string(text)).dump(2, ' ', false, Json::error_handler_t::replace);
    } catch (const Json::exception&) {
        ok = false;
        return std::string(text);
    }
}

// Encoded form data holds no raw blanks, so "a=1&b=2" passes and "x = 1" does not.
bool looksLikeForm(std::string_view text) {
    return text.find('=') != std::string_view::npos &&
           text.find_first_of(" \t\r\n") == std::string_view::npos;
}

std::string bodyNote(std::size_t kept, std::size_t full, const ExchangeTextWords& words) {
    if (full <= kept) return {};
    return "\n" + (words.shortened ? words.shortened(kept, full)
                                   : "[shortened: " + std::to_string(kept) + " of " +
                                         std::to_string(full) + " bytes]");
}

std::string binaryNote(std::size_t size, const ExchangeTextWords& words) {
    return words.binary ? words.binary(size)
                        : "[" + std::to_string(size) + " bytes of binary data]";
}

void appendHeaders(std::string& out, const HeaderList& headers) {
    for (const auto& [name, value] : headers) out += name + ": " + value + "\n";
}

}  // namespace

std::string prettyBody(std::string_view body, const ExchangeTextWords& words) {
    if (!isValidUtf8(body)) return binaryNote(body.size(), words);
    // JSON is tested before the form: {"a":"b=c"} has a '=' and no blanks and would pass for a
    // form too.
    if (startsLikeJson(body)) {
        bool ok = false;
        return prettyJson(body, ok);
    }
    if (!looksLikeForm(body)) return std::string(body);
    std::string out(body);
    out += "\n";
    RequestParams fields;
    appendFormFields(body, fields);
    for (const RequestParam& field : fields) {
        out += "\n" + field.name + " = ";
        bool ok = false;
        std::string value = startsLikeJson(field.value) ? prettyJson(field.value, ok) : field.value;
        // A field can decode to bytes that are not UTF-8 although the body is plain ASCII: %FF
        // becomes the single byte 0xFF.
        out += isValidUtf8(value) ? value : binaryNote(value.size(), words);
    }
    return out;
}

std::string requestText(const ExchangeEntry& recorded, bool showSecrets,
                        const ExchangeTextWords& words) {
    ExchangeEntry masked;
    // Both choices are named objects, so this binds without a copy; `masked` is filled only when
    // something needed masking.
    const ExchangeEntry& e = !showSecrets && maskEntryInto(recorded, masked) ? masked : recorded;
    std::string out = e.method + " " + (e.url.empty() ? e.peer : e.url) + "\n";
    appendHeaders(out, e.requestHeaders);
    out += "\n";
    out += prettyBody(e.requestBody, words);
    // Whether the log shortened the body is the recorded entry's to say: a
    // masked body is shorter than what went on the wire, not cut.
    out += bodyNote(recorded.requestBody.size(), recorded.requestBodySize, words);
    return out;
}

std::string replyText(const ExchangeEntry& recorded, bool showSecrets,
                      const ExchangeTextWords& words) {
    ExchangeEntry masked;
    const ExchangeEntry& e = !showSecrets && maskEntryInto(recorded, masked) ? masked : recorded;
    std::string out;
    // A status of 0 gets no line; the outcome line is always there.
    if (e.status != 0) out += words.status + " " + std::to_string(e.status) + "\n";
    out += words.outcome + ": " + (words.outcomeText ? words.outcomeText(e.outcome) : e.outcome) +
           "\n";
    appendHeaders(out, e.responseHeaders);
    out += "\n";
    out += prettyBody(e.responseBody, words);
    out += bodyNote(recorded.responseBody.size(), recorded.responseBodySize, words);
    return out;
}

}  // namespace facedesk
