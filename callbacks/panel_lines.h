#pragma once
// The information-panel line of an accepted callback.
#include <string>

#include "callbacks/callback_record.h"

namespace facedesk {

// attendance label ("识别记录：") deviceKey personGuid showTime rectype;
// heartbeat label ("心跳：") showTime ip deviceKey personCount faceCount;
// registration label ("注册回调：") showTime ip deviceKey personGuid faceId imgPath featureKey;
// all separated by one blank, each value escaped by panelText so the line stays
// one line. Empty for an unknown route.
// The labels that open each line: the window passes them in its own language,
// everything else keeps these.
struct PanelLabels {
    std::string attendance = "识别记录：";
    std::string heartbeat = "心跳：";
    std::string imgReg = "注册回调：";
};

std::string panelLine(CallbackRoute route, const CallbackRecord& record,
                      const PanelLabels& labels = {});

}  // namespace facedesk
