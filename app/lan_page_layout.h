#pragma once
// The LAN page beside the docks. The groups above the information panel and
// the panel's row share a vertical splitter, so the panel can be made taller
// (the groups above then scroll), and a dock opened below the page takes
// height from the panel and then the groups, never width. Until the splitter
// is moved, every control sits where the page's form puts it.
namespace Ui {
class TfrmFaceOpenDemo;
}

namespace facedesk {

// Rebuilds the page's grid around the splitter ("splitLanPanel"); once, in
// the window's constructor.
void splitLanPage(Ui::TfrmFaceOpenDemo& ui);

}  // namespace facedesk
