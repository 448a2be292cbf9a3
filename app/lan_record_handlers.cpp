// Record query, listing with photo downloads, and record deletion buttons.
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>

#include "app/lan_control_values.h"
#include "app/lan_listing_output.h"
#include "app/main_window.h"
#include "client/ovira.h"
#include "client/record_listing.h"
#include "common/time_stamps.h"
#include "ui_main_window.h"

using facedesk::toStd;

namespace {
// The whole local date-time the picker holds: only the date is shown, but the
// time of day it started with travels too.
facedesk::LocalDateTime pickerValue(const QDateTimeEdit& picker) {
    return facedesk::toLocal(picker.dateTime());
}

using FindRecords = bool (facedesk::TOvira::*)(const std::string&, std::int32_t, std::int32_t,
                                               const std::string&, const std::string&,
                                               std::string&);

// Both record queries: only the operation differs. The page controls are read
// (and the numbers checked) before anything is sent.
void queryRecords(TfrmFaceOpenDemo& window, const Ui::TfrmFaceOpenDemo& ui, facedesk::TOvira& ovira,
                  std::string& reData, FindRecords find) {
    reData.clear();
    const auto range = facedesk::recordRange(ui.chkRecDate->isChecked(), ui.CheckBox1->isChecked(),
                                             pickerValue(*ui.dtpStart), pickerValue(*ui.dtpEnd));
    const std::int32_t index = facedesk::wholeNumber(ui.edtPage->text());
    const std::int32_t length = facedesk::wholeNumber(ui.edtPageLen->text());
    if (!(ovira.*find)(toStd(ui.edtRecPerID->text()), length, index, range.start, range.end,
                       reData)) {
        window.appendPanel(ovira.rltMsg);
        return;
    }
    const facedesk::RecordListing listing = facedesk::listRecords(reData);
    if (!facedesk::writeRecordListing(window, listing)) return;
    facedesk::downloadPhotos(window, ovira, listing.photos, *ui.imgRecImg);
}
}  // namespace

void TfrmFaceOpenDemo::BitBtn43Click() {
    queryRecords(*this, *ui, client(), reData, &facedesk::TOvira::Offline_findRecords);
}

void TfrmFaceOpenDemo::BitBtn77Click() {
    queryRecords(*this, *ui, client(), reData, &facedesk::TOvira::Offline_findICRecords);
}

void TfrmFaceOpenDemo::BitBtn44Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    // Always the end picker, whatever chkRecDate says.
    const std::string time =
        facedesk::recordLimit(ui->CheckBox1->isChecked(), pickerValue(*ui->dtpEnd));
    appendPanel(ovira.Offline_deleteRecords(time, reData) ? reData : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn66Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    const std::int64_t unixTime = facedesk::DateTimeToMs(facedesk::nowLocal());
    appendPanel(ovira.Offline_deleteRecordsByUnixTime(unixTime, reData) ? reData : ovira.rltMsg);
}
