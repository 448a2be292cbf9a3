#pragma once
// The information-panel line of an accepted callback.
#include <string>

#include "callbacks/callback_record.h"

namespace facedesk {

// "识别记录：" deviceKey personGuid showTime rectype;
// "心跳：" showTime ip deviceKey personCount faceCount;
// "注册回调：" showTime ip deviceKey personGuid faceId imgPath featureKey;
// all separated by one blank, each value escaped by panelText so the line stays
// one line. Empty for an unknown route.
std::string panelLine(CallbackRoute route, const CallbackRecord& record);

}  // namespace facedesk
