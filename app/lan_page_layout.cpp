#include "app/lan_page_layout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <algorithm>

#include "ui_main_window.h"

namespace facedesk {

namespace {

// The groups above the panel: as large as they want to be until the splitter
// takes height from them, then scrolled. A plain scroll area would cap its
// size hint (at about 24 lines), which would move the panel up. While its
// scroll bar shows, the columns give up the gaps between them, which makes
// room for the bar within the width of a 1366-pixel screen.
class GroupsArea : public QScrollArea {
public:
    explicit GroupsArea(QWidget* groups) {
        setObjectName(QStringLiteral("scrollLanGroups"));
        setAccessibleName(QCoreApplication::translate("TfrmFaceOpenDemo", "设置与操作"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setWidget(groups);
        const int gap = groups->layout()->spacing();
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [groups, gap](int, int max) { groups->layout()->setSpacing(max > 0 ? 0 : gap); });
    }
    QSize sizeHint() const override { return widget()->sizeHint(); }
    QSize minimumSizeHint() const override {
        // The groups' full width, a few lines of height.
        return {widget()->minimumSizeHint().width(), fontMetrics().height() * 4};
    }
};

// Keeps `follower` as wide as `leader`: two rows that share a column.
class SameWidth : public QObject {
public:
    SameWidth(QWidget* leader, QWidget* follower) : QObject(leader), follower_(follower) {
        leader->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            follower_->setFixedWidth(static_cast<QWidget*>(watched)->width());
        }
        return false;
    }

private:
    QWidget* follower_;
};

// The splitter between the groups and the panel's row. It shares its height
// as the page's grid shared it between its two rows (each row from its
// preferred height toward its minimum, the extra to the panel's row), until
// the user moves it.
class PageSplitter : public QSplitter {
public:
    PageSplitter() : QSplitter(Qt::Vertical) {
        setObjectName(QStringLiteral("splitLanPanel"));
        setChildrenCollapsible(false);
        connect(this, &QSplitter::splitterMoved, this, [this] { userSized_ = true; });
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QSplitter::resizeEvent(event);
        // The groups' own sizes, not their scroll area's.
        if (!userSized_ && count() == 2) {
            share(static_cast<QScrollArea*>(widget(0))->widget(), widget(1));
        }
    }

private:
    void share(QWidget* groups, QWidget* panelRow) {
        const int total = height() - handleWidth();
        const int groupsMin = groups->minimumSizeHint().height();
        const int groupsHint = std::max(groups->sizeHint().height(), groupsMin);
        const int rowMin = panelRow->minimumSizeHint().height();
        const int rowHint = std::max(panelRow->sizeHint().height(), rowMin);
        int top = groupsHint;
        if (total < groupsHint + rowHint) {
            const int slack = (groupsHint - groupsMin) + (rowHint - rowMin);
            const int missing = groupsHint + rowHint - total;
            top = slack > 0 ? groupsHint - missing * (groupsHint - groupsMin) / slack : groupsMin;
            top = std::max(top, groupsMin);
        }
        // Short of room, the groups scroll and the panel's row keeps its minimum.
        top = std::max(std::min(top, total - rowMin), 0);
        setSizes({top, std::max(total - top, 0)});
    }

    bool userSized_ = false;
};

QLayout* layoutAt(QGridLayout* grid, int row, int column) {
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->layout() : nullptr;
}

}  // namespace

void splitLanPage(Ui::TfrmFaceOpenDemo& ui) {
    QGridLayout* grid = ui.gridLan;
    QLayout* columns[4] = {layoutAt(grid, 0, 0), layoutAt(grid, 0, 1), layoutAt(grid, 0, 2),
                           layoutAt(grid, 0, 3)};
    QLayout* records = layoutAt(grid, 1, 3);
    QWidget* info = ui.grpInfo;
    // The grid lets go of what it holds (and unparents its layouts); the
    // widgets inside stay where they are in the widget tree.
    while (grid->count() > 0) grid->takeAt(0);

    // The page's last column (pictures above, records below) keeps one width
    // in both rows, as the grid's column did.
    auto* pictures = new QWidget;
    pictures->setObjectName(QStringLiteral("lanPictures"));
    pictures->setLayout(columns[3]);
    auto* recordsBox = new QWidget;
    recordsBox->setObjectName(QStringLiteral("lanRecords"));
    recordsBox->setLayout(records);
    pictures->setMinimumWidth(
        std::max(pictures->minimumSizeHint().width(), recordsBox->minimumSizeHint().width()));
    new SameWidth(pictures, recordsBox);

    auto* groups = new QWidget;
    groups->setObjectName(QStringLiteral("lanGroups"));
    auto* top = new QHBoxLayout(groups);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(grid->horizontalSpacing());
    for (int c = 0; c < 3; ++c) top->addLayout(columns[c]);
    top->addWidget(pictures);
    auto* area = new GroupsArea(groups);

    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("lanPanelRow"));
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(grid->horizontalSpacing());
    row->addWidget(info, 1);
    row->addWidget(recordsBox);

    auto* split = new PageSplitter;
    split->setHandleWidth(grid->verticalSpacing());
    split->addWidget(area);
    split->addWidget(bottom);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);

    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 0);
    grid->addWidget(split, 0, 0);
}

}  // namespace facedesk
