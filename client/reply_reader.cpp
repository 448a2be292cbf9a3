#include "client/reply_reader.h"

#include <cmath>
#include <limits>

#include "common/decimal.h"

namespace facedesk {

namespace {

// The member `name` of an object reply, or nullptr (also for a reply that is
// not an object, or a member that is JSON null).
const Json* member(const Json& reply, const char* name) {
    if (!reply.is_object()) return nullptr;
    const auto it = reply.find(name);
    if (it == reply.end() || it->is_null()) return nullptr;
    return &*it;
}

long long numberAsInteger(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto u = value.get<unsigned long long>();
            return u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                       ? std::numeric_limits<long long>::max()
                       : static_cast<long long>(u);
        }
        return value.get<long long>();
    }
    const double d = value.get<double>();
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<long long>::max();
    if (d <= -9.2e18) return std::numeric_limits<long long>::min();
    return static_cast<long long>(std::trunc(d));
}

// A text that holds a decimal integer as that number; anything else 0.
long long textAsInteger(const std::string& text) {
    return parseDecimal<long long>(text).value_or(0);
}

std::string asText(const Json& value) {
    return value.is_string() ? value.get<std::string>() : compactText(value);
}

// Writing, comparing and copying a parsed value recurse once per level, so a
// reply of a few hundred kilobytes of brackets would overflow the stack. No
// terminal or platform reply comes near this depth.
constexpr std::size_t kMaxNesting = 512;

void checkNesting(const std::string& text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                throw Json::parse_error::create(
                    101, i + 1, "nested deeper than " + std::to_string(kMaxNesting) + " levels",
                    nullptr);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

}  // namespace

Json parseReply(const std::string& text) {
    checkNesting(text);
    return Json::parse(text);
}

std::string compactText(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool memberSuccess(const Json& reply) {
    const Json* v = member(reply, "success");
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return numberAsInteger(*v) != 0;
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        return s == "true" || s == "True" || s == "TRUE" || textAsInteger(s) != 0;
    }
    return false;
}

long long memberResult(const Json& reply) {
    const Json* v = member(reply, "result");
    if (!v) return 0;
    if (v->is_number()) return numberAsInteger(*v);
    if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
    if (v->is_string()) return textAsInteger(v->get_ref<const std::string&>());
    return 0;
}

std::string memberMsg(const Json& reply) {
    const Json* v = member(reply, "msg");
    return v ? asText(*v) : std::string{};
}

std::string memberDataText(const Json& reply) {
    const Json* v = member(reply, "data");
    return v ? asText(*v) : std::string{};
}

std::string memberDataAsJson(const Json& reply) {
    return compactText(parseReply(memberDataText(reply)));
}

}  // namespace facedesk
