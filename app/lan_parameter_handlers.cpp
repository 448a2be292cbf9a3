// Device parameters, logo, screen orientation and big-screen buttons.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/lan_control_values.h"
#include "app/lan_pictures.h"
#include "app/main_window.h"
#include "client/ovira.h"
#include "common/base64.h"
#include "ui_main_window.h"

using facedesk::toStd;

namespace {
// Drops the line breaks that base64EncodeLines puts in, for a picture that has to travel as one
// line: "QUJD\r\nREVG" becomes "QUJDREVG".
std::string unbroken(std::string text) {
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
}

// Only the custom item is mapped back to the form's own text, by comparing the shown text with its
// translation. Other items go to modeNumber as displayed, together with their index.
std::int32_t modeOf(const QComboBox& box) {
    // The items are shown in the window's language; the rule reads the item
    // as the form writes it, so English sends the same number.
    const QString custom = QStringLiteral("100：自定义");
    const bool isCustom = box.currentText() == TfrmFaceOpenDemo::tr("100：自定义");
    return facedesk::modeNumber(facedesk::toStd(isCustom ? custom : box.currentText()),
                                box.currentIndex());
}
}  // namespace

// Gathers the whole parameter form into one DeviceConfig and sends it in a single call. Where a
// combo box is read as its index plus one, the first item gives 0 + 1 = 1, and a box with no
// selection (index -1) gives 0.
void TfrmFaceOpenDemo::BitBtn35Click() {
    facedesk::TOvira& ovira = client();
    // The whole numbers first: a bad one stops the click before anything is sent.
    facedesk::DeviceConfig c;
    // wholeNumber throws on bad text; runGuarded catches that and shows it, and reData keeps its
    // earlier content.
    c.identifyScores = facedesk::wholeNumber(ui->edtidentifyScores->text());
    c.saveIdentifyTime = facedesk::wholeNumber(ui->edtsaveIdentifyTime->text());
    c.delayTimeForCloseDoor = facedesk::wholeNumber(ui->edtDelayTime->text());
    c.companyName = toStd(ui->edtcompanyName->text());
    c.identifyDistance = ui->cbbidentifyDistance->currentIndex();
    c.ttsMod = ui->cbbttsMod->currentIndex() + 1;
    c.serialPortMod = ui->cbbserialPortMod->currentIndex() + 1;
    c.showNameMod = toStd(ui->edtshowNameMod->text());
    // Every index but 0 counts as true, the -1 of an empty selection included.
    c.isReboot = ui->ComboBox1->currentIndex() != 0;
    c.ttsModType = modeOf(*ui->cbbTTSType);
    c.ttsModContent = toStd(ui->edtTTSContent->text());
    c.displayModType = modeOf(*ui->cbbDisplayType);
    c.displayModContent = toStd(ui->edtDisplayContent->text());
    c.comModType = modeOf(*ui->cbbComType);
    c.comModContent = toStd(ui->edtComContent->text());
    c.slogan = toStd(ui->edtsloganContent->text());
    c.intro = toStd(ui->edtintroContent->text());
    c.recStrangerType = ui->cbbStrangerType->currentIndex() + 1;
    c.recStrangerTimesThreshold = toStd(ui->cbbStrangerTimes->currentText());
    // This mode is stored as text, so a mode of 100 becomes "100".
    c.ttsModStrangerType = std::to_string(modeOf(*ui->cbbttsModStrangerType));
    c.ttsModStrangerContent = toStd(ui->edtttsModStranger->text());
    c.multiplayerDetection = ui->cbbmultiplayerDetection->currentIndex() + 1;
    c.recRank = facedesk::recRankOf(ui->cbbRecRank->currentIndex());
    c.wg = facedesk::wiegandTemplate(ui->cbbwg->currentIndex());
    // reData is a member that other handlers fill too; clearing it keeps an earlier click's answer
    // out of this one.
    reData.clear();
    appendPanel(ovira.Offline_setConfig(c, reData) ? reData : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn45Click() {
    // The bytes stay in logoImage_ until BitBtn36Click encodes them, so choosing and sending are
    // separate clicks.
    facedesk::choosePicture(*this, *ui->imgLogo, logoImage_);
}

void TfrmFaceOpenDemo::BitBtn36Click() {
    // Tested before client() is called, so a click without a logo ends in a message and leaves the
    // client alone.
    if (logoImage_.isEmpty()) {
        dialogs().message(this, tr("请加载Logo图片！"));
        return;
    }
    facedesk::TOvira& ovira = client();
    // The view takes its length from size(), so zero bytes inside the picture do not cut it short.
    const std::string base64 = unbroken(facedesk::base64EncodeLines(
        std::string_view(logoImage_.constData(), static_cast<std::size_t>(logoImage_.size()))));
    ovira.Offline_changeLogo(base64);
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::btnClearLogoClick() {
    facedesk::TOvira& ovira = client();
    // "-1" in place of a picture tells the terminal to drop its logo.
    ovira.Offline_changeLogo("-1");
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn40Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    appendPanel(ovira.Offline_setScreenOrt(ui->cbbScreenOrt->currentIndex() + 1, reData)
                    ? reData
                    : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn74Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_setScreenMode(ui->cbbScreenMode->currentIndex() + 1);
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn75Click() {
    facedesk::choosePicture(*this, *ui->imgScreen, screenImage_);
}

void TfrmFaceOpenDemo::BitBtn76Click() {
    // The same early exit as for the logo, on the separate buffer that BitBtn75Click passes to
    // choosePicture.
    if (screenImage_.isEmpty()) {
        dialogs().message(this, tr("请加载背景图片！"));
        return;
    }
    facedesk::TOvira& ovira = client();
    // The background travels in the MIME line form, CR LF breaks included.
    ovira.Offline_setActScreenImg(facedesk::base64EncodeLines(
        std::string_view(screenImage_.constData(), static_cast<std::size_t>(screenImage_.size()))));
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn42Click() {
    facedesk::TOvira& ovira = client();
    // toPlainText parts the lines with a bare '\n', so "A\nB" leaves here as "A\r\nB" and no '\r'
    // is doubled.
    QString info = ui->Memo2->toPlainText();
    info.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    ovira.Offline_setBigScreenInfo(toStd(info));
    appendPanel(ovira.rltMsg);
}
