/*
 * Shows the stored terminals as a table with live status, and passes the chosen ones to the
 * window's connection and to the batch dialog. Table rows and list entries share one index, so
 * adding or removing entries is followed by rebuildTable before a row is used again. Server
 * threads push callbacks into a shared feed; a single-shot timer drains it on the window's thread
 * into the status model, the serials, the rows and the offer to add an unlisted terminal. Edits,
 * imports, learned serials and changed passwords end in save, which writes nothing when loading
 * forbade it.
 */
#include "app/site_dock.h"

#include <QDateTime>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/batch_dialog.h"
#include "app/main_window.h"
#include "app/site_dialogs.h"
#include "app/view_menu.h"
#include "client/ovira.h"
#include "site/site_csv.h"
#include "site/site_file.h"

using facedesk::SiteTerminal;
using facedesk::TerminalState;

namespace {

// The header labels in buildWidgets and the texts in fillRow follow this order and must change
// with it; kColumns stays last because it is their count.
enum Column { kName, kIp, kSerial, kLastSeen, kState, kLastResult, kColumns };

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Picks the largest unit that gives at least one, and integer division rounds down: 59 reads as 59
// seconds, 90 as 1 minute, 7199 as 1 hour and 172800 as 2 days.
QString ago(std::chrono::seconds since) {
    const auto s = since.count();
    if (s < 60) return SiteDock::tr("%1 秒前").arg(s);
    if (s < 3600) return SiteDock::tr("%1 分钟前").arg(s / 60);
    if (s < 86400) return SiteDock::tr("%1 小时前").arg(s / 3600);
    return SiteDock::tr("%1 天前").arg(s / 86400);
}

QString localTime(std::chrono::system_clock::time_point time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The password the window holds for the terminal at `ip`: its connection's
// when connected to it, else that of the connection fields when they name it.
std::optional<std::string> windowPasswordFor(TfrmFaceOpenDemo& window, const std::string& ip) {
    // The open connection is asked first, since the boxes may have been edited after it was made.
    if (window.Ovira && window.Ovira->OfflineDeviceIP == ip) return window.Ovira->OfflinePass;
    const auto* address = window.findChild<QLineEdit*>(QStringLiteral("edtIP"));
    const auto* password = window.findChild<QLineEdit*>(QStringLiteral("edtNewPass"));
    // The typed address must match apart from surrounding blanks; the password is taken exactly as
    // typed, even when empty. Without a match the caller gets nullopt, which makes addNewcomer
    // ask.
    if (address && password && address->text().trimmed().toStdString() == ip) {
        return password->text().toStdString();
    }
    return std::nullopt;
}

QString problemsText(const std::vector<facedesk::CsvProblem>& problems) {
    QStringList lines;
    for (const auto& p : problems)
        lines << SiteDock::tr("第 %1 行：%2").arg(p.line).arg(fromStd(p.message));
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// The order in the body matters: buildWidgets makes the label that loadList needs for an error and
// the table that rebuildTable fills from the loaded list. A heartbeat interval below 1 in the
// settings counts as 1 second.
SiteDock::SiteDock(TfrmFaceOpenDemo& window, QString siteFile)
    : QDockWidget(tr("站点"), &window),
      window_(window),
      siteFile_(std::move(siteFile)),
      status_(std::chrono::seconds(std::max(1, window.settings().heartbeatIntervalS))),
      now_([] { return std::chrono::system_clock::now(); }),
      ownDialogs_(std::make_unique<facedesk::QtSiteDialogs>()),
      siteDialogs_(ownDialogs_.get()) {
    setObjectName(QStringLiteral("dockSite"));
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                QDockWidget::DockWidgetClosable);
    buildWidgets();
    loadList();
    rebuildTable();

    // Repeats, because a terminal goes offline by time passing, with no callback to announce it,
    // and the ages shown grow as well.
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(1000);
    connect(statusTimer_, &QTimer::timeout, this, &SiteDock::refreshStatus);
    statusTimer_->start();

    // Not started here: the sink arms it when callbacks begin to arrive, and those that come
    // before it fires join the same batch.
    callbackTimer_ = new QTimer(this);
    callbackTimer_->setSingleShot(true);
    callbackTimer_->setInterval(kCallbackBatchMs);
    connect(callbackTimer_, &QTimer::timeout, this, &SiteDock::takeCallbacks);
}

SiteDock::~SiteDock() = default;

void SiteDock::buildWidgets() {
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);

    problem_ = new QLabel(body);
    problem_->setObjectName(QStringLiteral("lblSiteProblem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: #b00000;"));
    problem_->hide();
    layout->addWidget(problem_);

    newcomerBar_ = new QWidget(body);
    auto* newcomerLayout = new QHBoxLayout(newcomerBar_);
    newcomerLayout->setContentsMargins(0, 0, 0, 0);
    newcomerText_ = new QLabel(newcomerBar_);
    newcomerText_->setObjectName(QStringLiteral("lblSiteNewcomer"));
    newcomerText_->setWordWrap(true);
    auto* addNew = new QPushButton(tr("添加到站点"), newcomerBar_);
    addNew->setObjectName(QStringLiteral("btnSiteAddNewcomer"));
    auto* dismiss = new QPushButton(tr("忽略"), newcomerBar_);
    dismiss->setObjectName(QStringLiteral("btnSiteDismissNewcomer"));
    newcomerLayout->addWidget(newcomerText_, 1);
    newcomerLayout->addWidget(addNew);
    newcomerLayout->addWidget(dismiss);
    newcomerBar_->hide();
    layout->addWidget(newcomerBar_);
    connect(addNew, &QPushButton::clicked, this, &SiteDock::addNewcomer);
    // Dismissals are kept by address in memory and are not part of the saved list, so they last as
    // long as the dock. updateNewcomer then moves on to another candidate or hides the bar.
    connect(dismiss, &QPushButton::clicked, this, [this] {
        dismissed_.insert(newcomerIp_);
        updateNewcomer();
    });

    table_ = new QTableWidget(0, kColumns, body);
    table_->setObjectName(QStringLiteral("tblSite"));
    table_->setHorizontalHeaderLabels(
        {tr("名称"), tr("IP"), tr("序列号"), tr("最后在线"), tr("状态"), tr("最后结果")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells are read-only: edits go through the form, whose values list_ can refuse as a whole.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setAccessibleName(tr("站点终端"));
    layout->addWidget(table_, 1);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &SiteDock::selectionChanged);

    auto* form = new QFormLayout;
    // The member is passed by reference, so this lambda is what sets name_, ip_ and password_. The
    // buddy ties each caption to its box.
    const auto edit = [&](QLineEdit*& target, const char* name, const QString& label) {
        target = new QLineEdit(body);
        target->setObjectName(QString::fromLatin1(name));
        auto* caption = new QLabel(label, body);
        caption->setBuddy(target);
        form->addRow(caption, target);
    };
    edit(name_, "edtSiteName", tr("名称"));
    edit(ip_, "edtSiteIp", tr("IP"));
    edit(password_, "edtSitePassword", tr("密码"));
    // Characters show while the box is being edited and are masked otherwise.
    password_->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    layout->addLayout(form);

    const auto button = [&](const char* name, const QString& caption, void (SiteDock::*slot)()) {
        auto* b = new QPushButton(caption, body);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* edits = new QHBoxLayout;
    edits->addWidget(button("btnSiteAdd", tr("添加"), &SiteDock::addFromForm));
    edits->addWidget(button("btnSiteSave", tr("保存修改"), &SiteDock::saveForm));
    edits->addWidget(button("btnSiteRemove", tr("删除"), &SiteDock::removeSelected));
    layout->addLayout(edits);
    auto* files = new QHBoxLayout;
    files->addWidget(button("btnSiteImport", tr("导入CSV"), &SiteDock::importCsv));
    files->addWidget(button("btnSiteExport", tr("导出CSV"), &SiteDock::exportCsv));
    auto* batch = new QPushButton(tr("批量操作…"), body);
    batch->setObjectName(QStringLiteral("btnSiteBatch"));
    connect(batch, &QPushButton::clicked, this, [this] { openBatchDialog(); });
    files->addWidget(batch);
    layout->addLayout(files);

    setWidget(body);
}

// Null brings back the dock's own dialogs. A batch dialog that already exists is switched too; one
// made later gets the current set in openBatchDialog. A set passed in is not owned, so it must
// outlive its use here.
void SiteDock::setSiteDialogs(facedesk::SiteDialogs* dialogs) {
    siteDialogs_ = dialogs ? dialogs : ownDialogs_.get();
    if (batch_) batch_->setSiteDialogs(siteDialogs_);
}

void SiteDock::setClock(Clock now) {
    now_ = std::move(now);
    refreshStatus();
}

// --- the list and its file -----------------------------------------------------

void SiteDock::loadList() {
    facedesk::SiteLoad load = facedesk::loadSite(siteFile_.toStdString());
    list_ = std::move(load.list);
    mayWrite_ = load.mayWrite;
    // save recognises this message by its opening words, so the two texts must change together.
    if (!load.error.empty()) showProblem(tr("站点文件有误：%1").arg(fromStd(load.error)));
}

void SiteDock::save() {
    if (!mayWrite_) return;  // the damaged file could not be moved aside: never overwrite it
    std::string error;
    if (facedesk::saveSite(siteFile_.toStdString(), list_, error)) {
        // A successful save clears the message of an earlier failed one, but a load error stays
        // visible, as writing the list does not undo what went wrong on reading.
        if (!problem_->text().startsWith(tr("站点文件有误"))) problem_->hide();
        return;
    }
    showProblem(tr("站点未保存：%1").arg(fromStd(error)));
}

void SiteDock::showProblem(const QString& text) {
    problem_->setText(text);
    problem_->show();
    // Opens the dock itself too, since the label would go unseen in a closed one.
    show();
}

// --- the table ----------------------------------------------------------------

void SiteDock::rebuildTable() {
    // Dropping rows can change the selection. Without the blocker selectionChanged would run in
    // the middle of the rebuild, overwrite the form and possibly move the open connection to
    // another terminal.
    const QSignalBlocker quiet(table_);
    table_->setRowCount(int(list_.size()));
    for (int row = 0; row < table_->rowCount(); ++row) fillRow(row);
}

void SiteDock::fillRow(int row) {
    const SiteTerminal& t = list_.at(std::size_t(row));
    const auto status = status_.status(t.ip, now_());
    const QString ip = fromStd(t.ip);
    // In the order of Column. A terminal not seen yet has an empty time, and one without a batch
    // result for its address an empty last column.
    const QString texts[kColumns] = {
        fromStd(t.name),    ip,
        fromStd(t.serial),  status.lastSeen ? localTime(*status.lastSeen) : QString(),
        statusText(status), lastResult_.count(t.ip) ? lastResult_.at(t.ip) : QString(),
    };
    for (int c = 0; c < kColumns; ++c) {
        QTableWidgetItem* item = table_->item(row, c);
        // Rows just added have no items yet. Existing ones are reused, as the status timer comes
        // through here every second for each row.
        if (!item) {
            item = new QTableWidgetItem;
            table_->setItem(row, c, item);
        }
        item->setText(texts[c]);
    }
    // The state reads as text; the colour only repeats it.
    QTableWidgetItem* state = table_->item(row, kState);
    const QColor colour = status.state == TerminalState::Online    ? QColor(0, 110, 0)
                          : status.state == TerminalState::Offline ? QColor(176, 0, 0)
                                                                   : QColor(96, 96, 96);
    state->setForeground(colour);
    state->setData(Qt::AccessibleTextRole, texts[kState]);
}

QString SiteDock::statusText(const facedesk::TerminalStatus& status) const {
    switch (status.state) {
        case TerminalState::Online:
            return tr("在线");
        case TerminalState::Offline:
            return tr("离线（%1）").arg(ago(status.sinceSeen));
        case TerminalState::Unseen:
            break;
    }
    return tr("未收到回调");
}

void SiteDock::refreshStatus() {
    const QSignalBlocker quiet(table_);
    for (int row = 0; row < table_->rowCount(); ++row) fillRow(row);
}

void SiteDock::selectionChanged() {
    const auto rows = table_->selectionModel()->selectedRows();
    // With no row or several rows selected there is no single terminal to edit, so the form and
    // the connection stay as they are.
    if (rows.size() != 1) return;
    const SiteTerminal& t = list_.at(std::size_t(rows.front().row()));
    name_->setText(fromStd(t.name));
    ip_->setText(fromStd(t.ip));
    password_->setText(fromStd(t.password));
    useForConnection(t);
}

void SiteDock::useForConnection(const SiteTerminal& terminal) {
    const auto edit = [this](const char* name) {
        return window_.findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    edit("edtIP")->setText(fromStd(terminal.ip));
    // The connection takes the new-password box; the old one is the terminal's
    // current password too, so the password button works unchanged.
    edit("edtNewPass")->setText(fromStd(terminal.password));
    edit("edtOldPass")->setText(fromStd(terminal.password));

    // An open connection is made again through its own button, which the
    // handler guard refuses while a request is under way.
    auto* connection = window_.findChild<QPushButton*>(QStringLiteral("BitBtn48"));
    // Without a connection, filling the boxes is enough. One that already uses this address and
    // password is left alone, as clicking would only interrupt it.
    if (!window_.Ovira || (window_.Ovira->OfflineDeviceIP == terminal.ip &&
                           window_.Ovira->OfflinePass == terminal.password))
        return;
    connection->click();
    // The first click can close the connection and leave no client; the second then opens one from
    // the boxes filled above. If the first was refused, the client is still there and no second
    // click follows.
    if (!window_.Ovira) connection->click();
}

std::vector<facedesk::BatchTarget> SiteDock::batchTargets() const {
    std::vector<int> rows;
    for (const auto& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
    // selectedRows promises no order, so the rows are put into list order: picking row 4 and then
    // row 1 gives 1, 4. With nothing selected, the loop below adds each row of the list.
    std::sort(rows.begin(), rows.end());
    if (rows.empty()) {
        for (int r = 0; r < int(list_.size()); ++r) rows.push_back(r);
    }
    std::vector<facedesk::BatchTarget> targets;
    for (const int r : rows) {
        const SiteTerminal& t = list_.at(std::size_t(r));
        targets.push_back({t.name, t.ip, t.password});
    }
    return targets;
}

// --- editing --------------------------------------------------------------------

SiteTerminal SiteDock::formTerminal() const {
    // The name and password keep their blanks; the address is trimmed. The serial has no box, so
    // it is left empty here and saveForm puts it back where it still applies.
    return {name_->text().toStdString(), ip_->text().trimmed().toStdString(),
            password_->text().toStdString(), ""};
}

void SiteDock::addFromForm() {
    // add returns its reason for refusing, or an empty string on success. After a refusal the form
    // keeps its text, ready to be corrected.
    if (const std::string why = list_.add(formTerminal()); !why.empty()) {
        window_.dialogs().error(this, tr("无法添加：%1").arg(fromStd(why)));
        return;
    }
    save();
    rebuildTable();
    // Not selected: selecting would also move an open connection to it.
    table_->scrollToBottom();
}

void SiteDock::saveForm() {
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.size() != 1) {
        window_.dialogs().error(this, tr("请先选择一台终端。"));
        return;
    }
    const std::size_t index = std::size_t(rows.front().row());
    SiteTerminal changed = formTerminal();
    // A terminal keeps its serial unless its address changes.
    if (changed.ip == list_.at(index).ip) changed.serial = list_.at(index).serial;
    if (const std::string why = list_.replace(index, changed); !why.empty()) {
        window_.dialogs().error(this, tr("无法保存：%1").arg(fromStd(why)));
        return;
    }
    save();
    rebuildTable();
    table_->selectRow(int(index));
}

void SiteDock::removeSelected() {
    std::vector<int> rows;
    for (const auto& index : table_->selectionModel()->selectedRows()) rows.push_back(index.row());
    if (rows.empty()) return;
    if (!siteDialogs_->confirm(this, tr("从站点删除 %1 台终端？").arg(rows.size()))) return;
    // Highest row first, because a removal shifts the entries behind it. With rows 1 and 3 chosen,
    // removing 1 first would move the old 3 to 2, and the next call would hit another terminal.
    std::sort(rows.rbegin(), rows.rend());
    for (const int r : rows) list_.remove(std::size_t(r));
    save();
    rebuildTable();
    // A removed terminal that has been sending heartbeats is unlisted now, so it may be offered
    // again.
    updateNewcomer();
}

void SiteDock::importCsv() {
    const QString file = siteDialogs_->openCsv(this);
    if (file.isEmpty()) return;
    std::string text;
    std::string error;
    if (!facedesk::readTextFile(file.toStdString(), facedesk::kCsvFileLimit, text, error)) {
        window_.dialogs().error(this, fromStd(error));
        return;
    }
    const facedesk::SiteImport result = facedesk::importSiteCsv(text, list_);
    // Problem lines do not hold back the others: what was added or updated is saved, and the
    // refused lines are reported with their numbers. When nothing was taken over, the site file is
    // not written.
    if (result.added + result.updated > 0) save();
    rebuildTable();
    // The terminal on offer may have been among the imported ones.
    updateNewcomer();
    QString report = tr("导入：新增 %1 台，更新 %2 台。").arg(result.added).arg(result.updated);
    if (!result.problems.empty())
        report += QLatin1Char('\n') + tr("未导入的行：") + QLatin1Char('\n') +
                  problemsText(result.problems);
    window_.dialogs().message(this, report);
}

void SiteDock::exportCsv() {
    const QString file = siteDialogs_->saveCsv(this, QStringLiteral("site.csv"));
    if (file.isEmpty()) return;
    QSaveFile out(file);
    const std::string text = facedesk::exportSiteCsv(list_);
    // The checks stop at the first failure, so commit is reached only after a complete write.
    // QSaveFile works on a temporary file and replaces the target in commit, so a failure before
    // that leaves an existing file as it was.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), qint64(text.size())) != qint64(text.size()) || !out.commit()) {
        window_.dialogs().error(this, tr("无法写入 %1：%2").arg(file, out.errorString()));
    }
}

// --- callbacks ------------------------------------------------------------------

void SiteDock::observeCallback(const std::string& peerAddress, facedesk::CallbackRoute route,
                               const std::string& serial,
                               std::chrono::system_clock::time_point time) {
    // Handles a single callback at once, with a save of its own; takeCallbacks shares one save
    // among many.
    if (noteCallback(peerAddress, route, serial, time)) save();
}

facedesk::EventSink SiteDock::callbackSink() {
    // The server stops before the window's docks go, so `this` outlives every call.
    return [this, feed = callbacks_](const facedesk::CallbackEvent& event) {
        // Runs on a server thread and touches no widget. When push returns false nothing is
        // posted, which keeps the window's event queue short.
        if (feed->push(event.peerAddress, event.route, event.record.deviceKey, event.time)) {
            // A QTimer must be started on its own thread, so the start is posted to the dock's. A
            // running timer is left alone: restarting it under a steady stream would keep putting
            // the batch off.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!callbackTimer_->isActive()) callbackTimer_->start();
                },
                Qt::QueuedConnection);
        }
    };
}

void SiteDock::takeCallbacks() {
    bool changed = false;
    // noteCallback stands left of the || so that it runs for each callback. The other way round,
    // the first change would short-circuit the rest and their status would be lost.
    for (const facedesk::ObservedCallback& c : callbacks_->take())
        changed = noteCallback(c.ip, c.route, c.serial, c.time) || changed;
    // One write of site.json for the whole batch.
    if (changed) save();
}

bool SiteDock::noteCallback(const std::string& peerAddress, facedesk::CallbackRoute route,
                            const std::string& serial, std::chrono::system_clock::time_point time) {
    // Done for unlisted addresses too, so that updateNewcomer can offer them later.
    status_.observe(peerAddress, route, serial, time);
    // Only the row concerned is redrawn: callbacks of a large site come often.
    const std::string ip = facedesk::plainPeerAddress(peerAddress);
    const bool heartbeat = route == facedesk::CallbackRoute::Heartbeat;
    bool changed = false;
    if (const auto index = list_.find(ip)) {
        // A repeated serial is no change, so ordinary heartbeats cause no write. An empty one
        // never wipes a known serial, and a refused replace counts as unchanged, since its result
        // is then a reason and not empty.
        if (heartbeat && !serial.empty() && list_.at(*index).serial != serial) {
            SiteTerminal t = list_.at(*index);
            t.serial = serial;
            changed = list_.replace(*index, t).empty();
        }
        const QSignalBlocker quiet(table_);
        fillRow(int(*index));
    } else if (heartbeat && facedesk::isIpv4Address(ip) && !dismissed_.contains(fromStd(ip))) {
        // The bar holds one offer, so a heartbeat from another unlisted terminal takes its place.
        // The serial comes from the status model, which has just taken in this callback.
        showNewcomer(fromStd(ip), status_.status(ip, time).serial);
    }
    return changed;
}

void SiteDock::updateNewcomer() {
    // The first entry that is neither listed nor dismissed wins, so the order heartbeating returns
    // decides which terminal is offered.
    for (const auto& seen : status_.heartbeating()) {
        if (list_.find(seen.ip) || dismissed_.contains(fromStd(seen.ip))) continue;
        showNewcomer(fromStd(seen.ip), seen.serial);
        return;
    }
    // Clearing the address also turns addNewcomer into a no-op until the next offer.
    newcomerIp_.clear();
    newcomerBar_->hide();
}

void SiteDock::showNewcomer(const QString& ip, const std::string& serial) {
    newcomerIp_ = ip;
    newcomerSerial_ = serial;
    // Both values go into one arg call, so a percent sign inside the first is not taken for a
    // place marker when the second is filled in.
    newcomerText_->setText(
        tr("未登记的终端 %1（序列号 %2）发来心跳。").arg(newcomerIp_, fromStd(newcomerSerial_)));
    newcomerBar_->show();
}

void SiteDock::addNewcomer() {
    if (newcomerIp_.isEmpty()) return;
    // The password the window uses for it, else the installer's answer: a
    // guessed one would only make every batch on it fail.
    std::optional<std::string> password = windowPasswordFor(window_, newcomerIp_.toStdString());
    if (!password) {
        const std::optional<QString> asked = siteDialogs_->askPassword(this, newcomerIp_);
        // Cancelling leaves the offer on the bar. A password confirmed while empty is an answer
        // and goes on to add.
        if (!asked) return;
        password = asked->toStdString();
    }
    // Named after its serial.
    const SiteTerminal t{newcomerSerial_, newcomerIp_.toStdString(), *password, newcomerSerial_};
    if (const std::string why = list_.add(t); !why.empty()) {
        window_.dialogs().error(this, tr("无法添加：%1").arg(fromStd(why)));
        return;
    }
    save();
    rebuildTable();
    // The terminal is listed now, so the bar moves to the next candidate or disappears.
    updateNewcomer();
}

// --- batch results ----------------------------------------------------------------

BatchDialog* SiteDock::openBatchDialog() {
    // One dialog is made on first use and kept, so its signals are connected once and a batch
    // under way is found again when the dialog is reopened.
    if (!batch_) {
        batch_ = new BatchDialog(this, window_.dialogs(), window_.settings());
        batch_->setSiteDialogs(siteDialogs_);
        // Looks the address up at the time of the call, so it sees edits made since the targets
        // were set, such as a password stored by changePassword. An address no longer listed gives
        // no target.
        batch_->setTargetLookup([this](const std::string& ip) {
            std::optional<facedesk::BatchTarget> target;
            if (const auto index = list_.find(ip)) {
                const SiteTerminal& t = list_.at(*index);
                target = facedesk::BatchTarget{t.name, t.ip, t.password};
            }
            return target;
        });
        connect(batch_, &BatchDialog::terminalFinished, this, &SiteDock::noteResult);
        connect(batch_, &BatchDialog::passwordChanged, this, &SiteDock::changePassword);
    }
    // A running batch keeps the targets it has; the current selection is taken over only when the
    // dialog is idle.
    if (!batch_->running()) batch_->setTargets(batchTargets());
    batch_->show();
    batch_->raise();
    return batch_;
}

void SiteDock::noteResult(const QString& ip, const QString& text) {
    // Kept by address and not by row, so results stay with their terminals when rows shift. They
    // are not saved with the list.
    lastResult_[ip.toStdString()] = text;
    refreshStatus();
}

void SiteDock::changePassword(const QString& ip, const QString& password) {
    const auto index = list_.find(ip.toStdString());
    // The terminal may have been removed or given another address since the batch took its
    // targets; then there is no entry to update.
    if (!index) return;
    SiteTerminal t = list_.at(*index);
    t.password = password.toStdString();
    // Saved only when the list accepted the entry. No column shows the password, so the table
    // needs no redraw.
    if (list_.replace(*index, t).empty()) save();
}

// --- installation ---------------------------------------------------------------

SiteDock* installSiteDock(TfrmFaceOpenDemo& window) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    auto* dock = new SiteDock(window, QDir(folder).filePath(QStringLiteral("site.json")));
    facedesk::placeBottomDock(window, dock);
    QMenu* menu = window.menuBar()->addMenu(SiteDock::tr("站点"));
    menu->setObjectName(QStringLiteral("mnuSite"));
    // Qt keeps this action's check mark in step with the dock, so a closed dock can be reopened
    // from the menu.
    menu->addAction(dock->toggleViewAction());
    QAction* batch = menu->addAction(SiteDock::tr("批量操作…"));
    batch->setObjectName(QStringLiteral("actSiteBatch"));
    // The dock is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    QObject::connect(batch, &QAction::triggered, dock, [dock] { dock->openBatchDialog(); });
    return dock;
}
