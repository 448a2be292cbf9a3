#pragma once
// The fields of a LAN request, made from a catalogue row and its arguments;
// TOvira::lanCall (client/lan_exchange.cpp) sends them and reads the reply by
// the same row.
#include <string>
#include <string_view>
#include <vector>

#include "client/lan_catalog.h"

namespace facedesk {

struct LanWireField {
    std::string_view name;
    std::string value;
};

// The fields after "pass", in the row's order, each encoded as the row says.
// `args` holds one value per parameter. Throws std::invalid_argument when the
// row names a parameter it does not have or the argument count is wrong.
std::vector<LanWireField> encodeLanFields(const LanOperation& op, const LanArgs& args);

}  // namespace facedesk
