/*
 * Carries a parsed listing to the panel and its photos to disk and screen. The two write functions
 * print either the listing's lines or its error, and their result tells the caller whether to go
 * on to downloadPhotos. That function uses the client, so it must run while the client is still
 * alive.
 */
#include "app/lan_listing_output.h"

#include <QFileInfo>
#include <QLabel>

#include "app/lan_pictures.h"
#include "app/main_window.h"
#include "client/ovira.h"

namespace facedesk {

bool writeRecordListing(TfrmFaceOpenDemo& window, const RecordListing& listing) {
    if (!listing.ok) {
        window.appendPanel(
            TfrmFaceOpenDemo::tr("无法列出记录：%1").arg(QString::fromStdString(listing.error)));
        return false;
    }
    window.appendPanel(listing.pageLine);
    for (const auto& line : listing.recordLines) {
        window.processPendingEvents();
        window.appendPanel(line);
    }
    // False covers both a failed listing and one without photos; neither leaves anything to
    // download.
    return !listing.photos.empty();
}

bool writeFaceListing(TfrmFaceOpenDemo& window, const FaceListing& listing) {
    if (!listing.ok) {
        window.appendPanel(
            TfrmFaceOpenDemo::tr("无法列出人脸：%1").arg(QString::fromStdString(listing.error)));
        return false;
    }
    for (const auto& line : listing.faceLines) {
        window.processPendingEvents();
        window.appendPanel(line);
    }
    return !listing.photos.empty();
}

void downloadPhotos(TfrmFaceOpenDemo& window, TOvira& client,
                    const std::vector<PhotoToFetch>& photos, QLabel& shownIn) {
    for (const auto& photo : photos) {
        // Clicks handled here meet the handler guard, which turns away those that need the client.
        window.processPendingEvents();
        const std::string dest = "./" + photo.fileName;
        if (!client.Offline_DownloadImg(photo.path, photo.fileName, dest)) continue;
        window.appendPanel(
            TfrmFaceOpenDemo::tr("%1 下载成功。").arg(QString::fromStdString(photo.fileName)));
        const QString local = QString::fromStdString(dest);
        // A file that is no picture is passed over: the line above stands.
        if (QFileInfo::exists(local)) showPictureFile(shownIn, local);
    }
}

}  // namespace facedesk
