/*
 * Turns one callback record into the text shown for it, choosing fields and their order by route.
 * The label goes in as given, while each field passes through panelText before it is joined to the
 * line.
 */
#include "callbacks/panel_lines.h"

#include <initializer_list>
#include <string_view>

#include "common/panel_text.h"

namespace facedesk {

namespace {

// No blank is put between head and the first field, so a label has to end with its own separator.
// An empty field still gets its blank.
std::string joined(std::string_view head, std::initializer_list<std::string_view> fields) {
    std::string line{head};
    bool first = true;
    for (const auto field : fields) {
        if (!first) line += ' ';
        line += panelText(field);
        first = false;
    }
    return line;
}

}  // namespace

std::string panelLine(CallbackRoute route, const CallbackRecord& r, const PanelLabels& labels) {
    switch (route) {
        case CallbackRoute::Attendance:
            return joined(labels.attendance, {r.deviceKey, r.personGuid, r.showTime, r.rectype});
        case CallbackRoute::Heartbeat: {
            // The fields are passed as views, so these strings must live until joined returns.
            const std::string persons = std::to_string(r.personCount);
            const std::string faces = std::to_string(r.faceCount);
            return joined(labels.heartbeat, {r.showTime, r.ip, r.deviceKey, persons, faces});
        }
        case CallbackRoute::ImgReg:
            return joined(labels.imgReg, {r.showTime, r.ip, r.deviceKey, r.personGuid, r.faceId,
                                          r.imgPath, r.featureKey});
        case CallbackRoute::Unknown:
            break;
    }
    return {};
}

}  // namespace facedesk
