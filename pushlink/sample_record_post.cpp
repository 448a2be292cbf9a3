#include "pushlink/sample_record_post.h"

#include "client/form_fields.h"
#include "common/settings.h"
#include "common/time_stamps.h"

namespace facedesk {

std::string sampleRecordForm(const Settings& settings, const std::string& showTime) {
    FormFields form;
    form.set("deviceKey", settings.samples.device4);
    form.set("personGuid", settings.samples.person7);
    form.set("showTime", showTime);
    return form.encoded();
}

void postSampleRecord(const Settings& settings, WaitHook waitHook) {
    try {
        // Like every click of the hidden page: a client of its own, no time-outs.
        HttpTransport http(HttpTransportOptions{0, 0});
        if (waitHook) http.setWaitHook(std::move(waitHook));
        const std::string url = "http://" + settings.recordCollectorHost + ":" +
                                std::to_string(settings.recordCollectorPort) + "/attendance";
        std::string body;
        std::string error;
        const std::string form = sampleRecordForm(settings, formatShortDateTime(nowLocal()));
        // The reply and any error are of no interest: the click shows nothing.
        http.perform(HttpMethod::Post, url, form, body, error);
    } catch (...) {
        // The button never reports anything.
    }
}

}  // namespace facedesk
