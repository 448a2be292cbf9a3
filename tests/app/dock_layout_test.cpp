// The page beside the docks at 1366x768: a dock opens below the page and
// takes height, never width, so every control of the page stays reachable
// without scrolling sideways; the information panel grows with its splitter;
// with no dock open the page is laid out as before.
#include <QDockWidget>
#include <QMainWindow>
#include <QMap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>

#include "tests/app/window_fixture.h"

namespace facedesk::test {
namespace {

class DockLayout : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window->resize(1366, 768);
        QCoreApplication::processEvents();
    }

    // Every named control of the page, where it is in the window.
    QMap<QString, QRect> places() const {
        QMap<QString, QRect> out;
        for (QWidget* w : get("lanContents")->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) {
                continue;
            }
            out.insert(w->objectName(), QRect(w->mapTo(window.get(), QPoint()), w->size()));
        }
        return out;
    }

    void showDocks(const QStringList& names, bool shown) {
        for (const QString& name : names) {
            auto* dock = get<QDockWidget>(name.toLatin1().constData());
            if (dock->isVisible() != shown) dock->toggleViewAction()->trigger();
        }
        QCoreApplication::processEvents();
    }
};

TEST_F(DockLayout, AnOpenDockLeavesEveryControlReachableWithoutScrollingSideways) {
    auto* page = get<QScrollArea>("scrollLan");
    const QMap<QString, QRect> before = places();
    ASSERT_GT(before.size(), 150);
    EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);

    const QStringList both{QStringLiteral("dockExchanges"), QStringLiteral("dockSite")};
    for (const QStringList& open : {QStringList{both[0]}, QStringList{both[1]}, both}) {
        SCOPED_TRACE(open.join(' ').toStdString());
        showDocks(open, true);
        for (const QString& name : open) {
            auto* dock = get<QDockWidget>(name.toLatin1().constData());
            EXPECT_FALSE(dock->isFloating());
            EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        }
        EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0);
        // Each control fits the page's width as it is shown.
        const int width = page->viewport()->width();
        for (QWidget* w : get("lanContents")->findChildren<QWidget*>()) {
            if (w->objectName().isEmpty() || !w->isVisibleTo(window.get())) continue;
            const int left = w->mapTo(page->viewport(), QPoint()).x();
            EXPECT_TRUE(left >= 0 && left + w->width() <= width) << w->objectName().toStdString();
        }
        if (open == both && !qEnvironmentVariableIsEmpty("FACEDESK_SCREENSHOT")) {
            window->grab().save(qEnvironmentVariable("FACEDESK_SCREENSHOT"));
        }
        showDocks(open, false);
        EXPECT_EQ(places(), before) << "closed, the docks leave the page as it was";
    }
}

TEST_F(DockLayout, ThePanelGrowsWithItsSplitterAndTheGroupsAboveScroll) {
    // Laid out as the page's grid has it: the records group level with the panel.
    EXPECT_EQ(get("grpRecords")->mapTo(window.get(), QPoint()).y(),
              get("grpInfo")->mapTo(window.get(), QPoint()).y());

    auto* split = get<QSplitter>("splitLanPanel");
    QWidget* panel = get("mmoOffline");
    const int before = panel->height();
    QList<int> sizes = split->sizes();
    ASSERT_EQ(sizes.size(), 2);
    sizes[1] += sizes[0] - 100;
    sizes[0] = 100;
    split->setSizes(sizes);
    QCoreApplication::processEvents();
    EXPECT_GE(panel->height(), before + 200);

    // The groups above are still all there, a scroll away.
    auto* groups = get<QScrollArea>("scrollLanGroups");
    EXPECT_GT(groups->verticalScrollBar()->maximum(), 0);
    QWidget* connect = get("BitBtn48");
    groups->ensureWidgetVisible(connect);
    const QPoint at = connect->mapTo(groups->viewport(), QPoint());
    EXPECT_TRUE(groups->viewport()->rect().contains(QRect(at, connect->size())));
}

}  // namespace
}  // namespace facedesk::test
