// Person, face, time-period and validity buttons of the LAN page.
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTimeEdit>

#include "app/lan_control_values.h"
#include "app/lan_files.h"
#include "app/lan_listing_output.h"
#include "app/lan_pictures.h"
#include "app/main_window.h"
#include "client/ovira.h"
#include "client/record_listing.h"
#include "common/base64.h"
#include "common/json_escape.h"
#include "ui_main_window.h"

using facedesk::toStd;

namespace {

// Encodes by explicit length, so zero bytes in a photo are kept. The result still has its line
// breaks: BitBtn80Click sends it like that, BitBtn32Click strips them first.
std::string encodedLines(const QByteArray& bytes) {
    return facedesk::base64EncodeLines(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

void TfrmFaceOpenDemo::BitBtn29Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    std::string guid;
    // The call is the condition, so it has finished before either text is read: reData after a
    // success, rltMsg after a failure.
    appendPanel(ovira.Offline_personCreate(toStd(ui->edtPersonID->text()),
                                           toStd(ui->edtname->text()),
                                           toStd(ui->edtIdCadNum->text()), guid, reData)
                    ? reData
                    : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn79Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_personUpdate(toStd(ui->edtPersonID->text()), toStd(ui->edtname->text()),
                               toStd(ui->edtIdCadNum->text()));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn30Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    // A failed deletion shows the terminal's answer too, like every other button.
    ovira.Offline_deletePerson(toStd(ui->edtPersonID->text()));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn31Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    appendPanel(ovira.Offline_findPerson(toStd(ui->edtPersonID->text()), reData) ? reData
                                                                                 : ovira.rltMsg);
}

// Runs in steps that each depend on the one before: query the faces, parse the answer, save it,
// print it, then fetch the photos.
void TfrmFaceOpenDemo::BitBtn62Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    // A query that succeeds but brings no data has nothing to parse, so it is reported through
    // rltMsg as a failure is.
    if (!ovira.Offline_findFace(toStd(ui->edtPersonID->text()), reData) || reData.empty()) {
        appendPanel(ovira.rltMsg);
        return;
    }
    const facedesk::FaceListing listing = facedesk::listFaces(reData);
    // Saved before writeFaceListing tests listing.ok, so an array of faces reaches the disk even
    // when the listing cannot be shown. If the file cannot be written, the exception ends the
    // click here and neither lines nor photos follow.
    if (listing.faces.is_array()) {
        facedesk::writeFileWhole("./face.json", facedesk::writeEscapedJson(listing.faces));
    }
    if (!facedesk::writeFaceListing(*this, listing)) return;
    // The client reference taken at the top is still in use here, while pending events are handled
    // between photos.
    facedesk::downloadPhotos(*this, ovira, listing.photos, *ui->imgRecImg);
}

void TfrmFaceOpenDemo::BitBtn69Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_ClearFace(toStd(ui->edtPersonID->text()));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn47Click() {
    facedesk::choosePicture(*this, *ui->imgFace, faceImage_);
}

// Checks for a photo, encodes it, writes the copy to disk and only then sends it. A copy that
// cannot be written throws, so in that case no request goes out.
void TfrmFaceOpenDemo::BitBtn32Click() {
    if (faceImage_.isEmpty()) {
        dialogs().message(this, tr("请加载人脸照片！"));
        return;
    }
    facedesk::TOvira& ovira = client();
    std::string base64 = encodedLines(faceImage_);
    // Both characters have to go: base64EncodeLines ends its lines with the pair, and the create
    // call gets the photo as one unbroken line.
    std::erase(base64, '\r');
    std::erase(base64, '\n');
    // Kept beside the program so the installer can inspect what was sent.
    facedesk::writeFileWhole("./faceBase64.txt", base64 + "\r\n");
    reData.clear();
    std::string faceGuid;
    if (!ovira.Offline_faceCreate(toStd(ui->edtPersonID->text()), toStd(ui->edtFaceID->text()),
                                  base64, faceGuid, reData)) {
        appendPanel(ovira.rltMsg);
        return;
    }
    // A success may leave reData empty; rltMsg then stands in, so that the panel does not get an
    // empty line.
    appendPanel(reData.empty() ? ovira.rltMsg : reData);
}

void TfrmFaceOpenDemo::BitBtn80Click() {
    if (faceImage_.isEmpty()) {
        dialogs().message(this, tr("请加载人脸照片！"));
        return;
    }
    facedesk::TOvira& ovira = client();
    // Update takes the MIME line form, CR LF breaks included.
    ovira.Offline_faceUpdate(toStd(ui->edtPersonID->text()), toStd(ui->edtFaceID->text()),
                             encodedLines(faceImage_));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn33Click() {
    facedesk::TOvira& ovira = client();
    // The face ID alone picks the face; the person edit is not read.
    ovira.Offline_deleteFace(toStd(ui->edtFaceID->text()));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn34Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_takeimgFace(toStd(ui->edtPersonID->text()));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn70Click() {
    facedesk::TOvira& ovira = client();
    // Joins one start and one end edit into a single text. The six edits are read in pairs, 1 with
    // 2, 3 with 4 and 5 with 6, which gives the three periods of the call below; swapping the
    // arguments would swap start and end.
    const auto period = [](const QLineEdit* start, const QLineEdit* end) {
        return facedesk::periodText(toStd(maskedTimeText(*start)), toStd(maskedTimeText(*end)));
    };
    ovira.Offline_createPasstime(
        toStd(ui->edtPersonID->text()), period(ui->MaskEdit1, ui->MaskEdit2),
        period(ui->MaskEdit3, ui->MaskEdit4), period(ui->MaskEdit5, ui->MaskEdit6));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn71Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_deletePasstime(toStd(ui->edtPersonID->text()));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn72Click() {
    facedesk::TOvira& ovira = client();
    // Both pickers pass through toLocal and become one text before the call, the first as the
    // start argument and the second as the end.
    ovira.Offline_createPermissions(
        toStd(ui->edtPersonID->text()),
        facedesk::validityText(facedesk::toLocal(ui->DateTimePicker1->dateTime()),
                               facedesk::toLocal(ui->DateTimePicker2->dateTime())));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn73Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_deletePermissions(toStd(ui->edtPersonID->text()));
    appendPanel(ovira.rltMsg);
}
