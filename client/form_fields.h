#pragma once
// The ordered name=value list of a request's form fields.
#include <string>
#include <utility>
#include <vector>

namespace facedesk {

// HTML form encoding: letters, digits and *-._ stay, a blank becomes "+",
// every other byte of the UTF-8 text becomes %XX (upper-case hex).
std::string formEncode(const std::string& text);

class FormFields {
public:
    void clear() { items_.clear(); }
    // An empty value removes the name (or adds nothing); otherwise the value is
    // replaced in place or appended at the end.
    void set(const std::string& name, const std::string& value);
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
    // name=value pairs, encoded, joined by "&".
    std::string encoded() const;

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

}  // namespace facedesk
