#pragma once
// Writing the face and record listings into the panel and fetching their
// photos. The window handles pending events once per element, so it keeps
// painting through long lists and slow downloads.
#include <vector>

#include "client/record_listing.h"

class QLabel;
class TfrmFaceOpenDemo;

namespace facedesk {

class TOvira;

// The page line and one line per record, or one line saying why the data
// cannot be listed. True when there are photos to fetch.
bool writeRecordListing(TfrmFaceOpenDemo& window, const RecordListing& listing);

// One line per face, or one line saying why the data cannot be listed.
bool writeFaceListing(TfrmFaceOpenDemo& window, const FaceListing& listing);

// Downloads each photo into the working directory under its file name; each
// success writes "<name> 下载成功。" and shows the file in `shownIn`. A failed
// download writes nothing and the next photo is tried.
void downloadPhotos(TfrmFaceOpenDemo& window, TOvira& client,
                    const std::vector<PhotoToFetch>& photos, QLabel& shownIn);

}  // namespace facedesk
