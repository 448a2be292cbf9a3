#pragma once
// Secrets in recorded exchanges: the terminal passwords, the platform's app
// secret, its access token and the request sign. The ring keeps what went on
// the wire (a resend needs it); whatever leaves it for the view, the disk, an
// export or the clipboard passes through maskedEntry unless the user chose to
// see secrets.
#include <string>
#include <string_view>
#include <vector>

#include "exchanges/exchange_entry.h"

namespace facedesk {

inline constexpr std::string_view kMaskedValue = "***";

// "pass", "oldPass", "newPass", "pwd", "appSecret", "token", "sign", in any
// letter case. Whole names only: "passtime" is no secret.
bool isSecretName(std::string_view name);

// Each masks the values of secret names and keeps every other byte as it was.
// They return false and leave `out` alone when there is nothing to mask.
//
// "a=1&pass=x": form bodies and query strings. A value that holds JSON (the
// terminal's "wifiMsg") is masked inside.
bool maskFormText(std::string_view text, std::string& out);
// The query of a URL.
bool maskUrl(std::string_view url, std::string& out);
// JSON text, also a shortened one: the values of secret members become "***".
// With `alsoData`, the top-level member "data" too (the token of an auth reply).
bool maskJsonText(std::string_view text, std::string& out, bool alsoData = false);
// A body: JSON when it starts with "{" or "[", else form text.
bool maskBody(std::string_view body, std::string& out, bool alsoData = false);

// The entry as it may leave the log: secrets masked in the URL, the headers
// and both bodies, and the token in the reply of a cloud authentication.
ExchangeEntry maskedEntry(const ExchangeEntry& entry);
// The same into `out`; false, with `out` untouched, when nothing needs
// masking (the common case, which then costs no copy).
bool maskEntryInto(const ExchangeEntry& entry, ExchangeEntry& out);

// The masked texts of a view: the masked view points into them.
struct MaskedTexts {
    std::string url;
    std::string requestBody;
    std::string responseBody;
    std::vector<HeaderView> headers;
    bool urlChanged = false;
    bool requestChanged = false;
    bool responseChanged = false;
    bool headersChanged = false;
};
// maskEntryInto for a view, which the log's writer serialises from; `out`
// stays valid while `texts` and the view's memory are.
bool maskViewInto(const ExchangeEntryView& entry, MaskedTexts& texts, ExchangeEntryView& out);

// maskedEntry unless `showSecrets`.
inline ExchangeEntry entryForDisplay(const ExchangeEntry& entry, bool showSecrets) {
    return showSecrets ? entry : maskedEntry(entry);
}

}  // namespace facedesk
