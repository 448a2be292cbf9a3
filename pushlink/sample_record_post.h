#pragma once
// The sample recognition record that "测试发送记录" posts to the record collector.
#include <string>

#include "client/http_transport.h"

namespace facedesk {

struct Settings;

// The form deviceKey, personGuid, showTime of the record.
std::string sampleRecordForm(const Settings& settings, const std::string& showTime);

// POSTs the sample record, stamped with the current local time, to
// "http://<collector>:<port>/attendance" and discards the reply. Nothing is
// reported: every error is swallowed, as the button shows nothing. No
// time-outs apply; `waitHook` keeps the window alive and can abort.
void postSampleRecord(const Settings& settings, WaitHook waitHook = {});

}  // namespace facedesk
