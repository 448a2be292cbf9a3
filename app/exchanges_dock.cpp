/*
 * Connects the exchange log to a dock that shows, copies, resends and exports its entries. The log
 * may notify from whichever thread recorded, so the listener only posts to the dock's thread,
 * where a short timer gathers a burst into one pull. A pull appends entries newer than lastSeq_ to
 * the table model, and the filter model stands between that model and the table, so view rows must
 * be mapped before the model is read. The widgets are built on first show or pull, and code that
 * touches them relies on that. Whether secrets are shown is kept in the log and mirrored in the
 * filter, so the raw views, the copy actions and the search must change together.
 */
#include "app/exchanges_dock.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "app/dialogs.h"
#include "app/exchange_table_model.h"
#include "app/exchange_words.h"
#include "app/view_menu.h"
#include "common/settings.h"
#include "exchanges/curl_command.h"
#include "exchanges/exchange_json.h"
#include "exchanges/exchange_text.h"
#include "exchanges/har_export.h"
#include "exchanges/masking.h"
#include "exchanges/replay_check.h"
#include "exchanges/resend.h"

namespace facedesk {

namespace {

// Keeps embedded NUL characters because the length is passed. Invalid UTF-8 is replaced, so this
// is for display and not for carrying binary data.
QString qs(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Returned without a parent; the splitter it is added to takes ownership.
QPlainTextEdit* rawView(const char* name) {
    auto* view = new QPlainTextEdit;
    view->setObjectName(QString::fromLatin1(name));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono = view->font();
    // The style hint lets Qt choose another fixed-width font where no family is called
    // "Monospace".
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("Monospace"));
    view->setFont(mono);
    return view;
}

// A coarse test that only decides whether the buttons are enabled. The finer reasons, such as a
// shortened body, are found by replayProblem on the click and explained to the user.
bool isRequestOfOurs(const ExchangeEntry& e) {
    return (e.kind == ExchangeKind::Lan || e.kind == ExchangeKind::Cloud) &&
           e.direction == ExchangeDirection::Out;
}

}  // namespace

// A null result means the settings already had a recorder. installExchangesDock then adds no dock,
// so the caller can pass the result on unchecked.
std::shared_ptr<ExchangeLog> createExchangeLog(Settings& settings) {
    if (settings.recorder) return nullptr;
    ExchangeLogOptions options;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a data folder the log still serves the view.
    if (!data.isEmpty()) options.directory = (data + QStringLiteral("/exchanges")).toStdString();
    options.ringCapacity = settings.exchangeRingCapacity;
    options.retention.maxAgeDays = settings.exchangeRetentionDays;
    options.retention.maxTotalBytes = settings.exchangeDiskLimitBytes;
    options.showSecrets = settings.exchangeShowSecrets;
    auto log = std::make_shared<ExchangeLog>(options);
    // The settings and the caller share ownership, so recording can go on after the dock has gone.
    settings.recorder = log;
    return log;
}

// The log must not be null, since the body uses it at once. The dialogs are held by reference and
// must outlive the dock.
ExchangesDock::ExchangesDock(QWidget* parent, std::shared_ptr<ExchangeLog> log, Dialogs& dialogs,
                             WaitHook waitHook, std::function<QString()> panelText)
    : QDockWidget(tr("交换记录"), parent),
      log_(std::move(log)),
      dialogs_(dialogs),
      waitHook_(std::move(waitHook)),
      panelText_(std::move(panelText)) {
    // QMainWindow's saveState and restoreState identify docks by object name, so changing it would
    // lose a saved position.
    setObjectName(QStringLiteral("dockExchanges"));
    // The view is built when first needed (ensureBuilt), not with the window.
    pullTimer_ = new QTimer(this);
    // Single shot: the first notice starts the wait, and later ones within those 50 ms are covered
    // by the same pull.
    pullTimer_->setSingleShot(true);
    pullTimer_->setInterval(kPullMs);
    connect(pullTimer_, &QTimer::timeout, this, &ExchangesDock::pullNow);
    // Called on whichever thread recorded: only post. Calls still queued when
    // the dock goes are dropped with it.
    log_->setListener([this] {
        QMetaObject::invokeMethod(
            this, [this] { onLogChanged(); }, Qt::QueuedConnection);
    });
}

// The listener captures this dock, while the shared log may live longer. Without the reset a later
// record would call into a destroyed object.
ExchangesDock::~ExchangesDock() {
    log_->setListener(nullptr);
}

// table_ doubles as the mark that the view exists. Controls are connected only after buildUi,
// because filling the combo box already emits currentIndexChanged, at a time when filter_ is still
// null.
void ExchangesDock::ensureBuilt() {
    if (table_) return;
    buildUi();
    connectControls();
}

void ExchangesDock::buildUi() {
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);

    auto* filters = new QHBoxLayout;
    text_ = new QLineEdit;
    text_->setObjectName(QStringLiteral("edtExchangeFilter"));
    text_->setPlaceholderText(tr("筛选文字"));
    text_->setAccessibleName(text_->placeholderText());
    text_->setClearButtonEnabled(true);
    kind_ = new QComboBox;
    kind_->setObjectName(QStringLiteral("cbbExchangeKind"));
    // Carries no item data, and that is how the handler tells "all kinds" from a chosen kind.
    kind_->addItem(tr("全部类型"));
    for (const ExchangeKind k : {ExchangeKind::Lan, ExchangeKind::Cloud, ExchangeKind::Ftp,
                                 ExchangeKind::Callback, ExchangeKind::Push}) {
        kind_->addItem(kindText(k), static_cast<int>(k));
    }
    peer_ = new QLineEdit;
    peer_->setObjectName(QStringLiteral("edtExchangePeer"));
    peer_->setPlaceholderText(tr("对端"));
    peer_->setAccessibleName(tr("对端筛选"));
    peer_->setClearButtonEnabled(true);
    failedOnly_ = new QCheckBox(tr("只看失败"));
    failedOnly_->setObjectName(QStringLiteral("chkExchangeFailed"));
    showSecrets_ = new QCheckBox(tr("显示敏感信息"));
    showSecrets_->setObjectName(QStringLiteral("chkExchangeSecrets"));
    // Set before the toggled signal is connected, so it reflects the log's setting without writing
    // it back.
    showSecrets_->setChecked(log_->showSecrets());
    filters->addWidget(text_, 3);
    // A combo box is announced by its label.
    auto* kindLabel = new QLabel(tr("类型"));
    kindLabel->setBuddy(kind_);
    filters->addWidget(kindLabel);
    filters->addWidget(kind_);
    filters->addWidget(peer_, 1);
    filters->addWidget(failedOnly_);
    filters->addWidget(showSecrets_);
    layout->addLayout(filters);

    // Sized like the log's ring, so the table keeps no more rows than the ring's capacity.
    model_ = new ExchangeTableModel(log_->options().ringCapacity, this);
    filter_ = new ExchangeFilterModel(model_, this);
    // Needed once here, as later changes reach the filter only through the check box's signal.
    filter_->setShowSecrets(log_->showSecrets());
    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("tblExchanges"));
    table_->setAccessibleName(tr("交换记录列表"));
    table_->setModel(filter_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    // Fixed row heights: thousands of rows never get measured one by one.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(ExchangeTableModel::Time, 190);
    table_->setColumnWidth(ExchangeTableModel::Peer, 150);
    table_->setColumnWidth(ExchangeTableModel::Operation, 220);

    request_ = rawView("mmoExchangeRequest");
    request_->setAccessibleName(tr("请求"));
    reply_ = rawView("mmoExchangeReply");
    reply_->setAccessibleName(tr("回复"));
    auto* raw = new QSplitter(Qt::Horizontal);
    raw->addWidget(request_);
    raw->addWidget(reply_);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(table_);
    split->addWidget(raw);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    copyCurl_ = button(tr("复制为 curl 命令"), "btnCopyCurl");
    copyReply_ = button(tr("复制回复"), "btnCopyReply");
    resend_ = button(tr("重新发送"), "btnResend");
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("lblExchangeStatus"));
    buttons->addWidget(status_, 1);
    auto* exportButton = button(tr("导出..."), "btnExportExchanges");
    auto* savePanelButton = button(tr("保存面板..."), "btnSavePanel");
    layout->addLayout(buttons);
    setWidget(body);

    connect(exportButton, &QPushButton::clicked, this, [this] { exportEntries(); });
    connect(savePanelButton, &QPushButton::clicked, this, [this] { savePanel(); });
    // Run last because it touches both raw views and three buttons. With nothing selected yet, it
    // disables them and clears the views.
    showSelected();
}

void ExchangesDock::connectControls() {
    connect(text_, &QLineEdit::textChanged, this,
            [this](const QString& t) { filter_->setText(t); });
    connect(peer_, &QLineEdit::textChanged, this,
            [this](const QString& t) { filter_->setPeer(t); });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] {
        const QVariant v = kind_->currentData();
        // Tests validity rather than the number, because toInt gives 0 for missing data and a kind
        // could have that value too.
        filter_->setKind(v.isValid() ? std::optional(static_cast<ExchangeKind>(v.toInt()))
                                     : std::nullopt);
    });
    connect(failedOnly_, &QCheckBox::toggled, this,
            [this](bool on) { filter_->setFailedOnly(on); });
    connect(showSecrets_, &QCheckBox::toggled, this, [this](bool on) {
        // The log comes first because showSelected reads the setting from there. The filter
        // follows so that its matches agree with what the views reveal.
        log_->setShowSecrets(on);
        filter_->setShowSecrets(on);
        showSelected();
    });
    // Connected after setModel, which creates this selection model; setting another model later
    // would replace it and drop the connection. The raw views follow the current row, even when
    // several are selected.
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showSelected(); });
    connect(copyCurl_, &QPushButton::clicked, this, [this] { copyAsCurl(); });
    connect(copyReply_, &QPushButton::clicked, this, [this] { copyReply(); });
    connect(resend_, &QPushButton::clicked, this, [this] { resend(); });
}

// The widgets are built before the base class handles the event, and the pull then fetches what
// was recorded while the dock was hidden.
void ExchangesDock::showEvent(QShowEvent* event) {
    ensureBuilt();
    QDockWidget::showEvent(event);
    pullNow();
}

// Runs on the dock's own thread through the queued call, so it may touch the timer and visibility
// without a lock.
void ExchangesDock::onLogChanged() {
    // While hidden the dock takes nothing in (the log stops calling until the
    // next pull); showing it catches up from the ring.
    if (!isVisible() || pullTimer_->isActive()) return;
    pullTimer_->start();
}

void ExchangesDock::pullNow() {
    ensureBuilt();
    // This pull covers whatever the timer was waiting for, so a pending one would only repeat the
    // work.
    pullTimer_->stop();
    auto entries = log_->since(lastSeq_, log_->options().ringCapacity);
    if (!entries.empty()) {
        // Read before the entries are moved into the model; afterwards the vector can no longer be
        // relied on.
        lastSeq_ = entries.back().seq;
        // The newest entry stays in view unless the user has scrolled away.
        const QScrollBar* bar = table_->verticalScrollBar();
        // Measured before appending, because new rows raise the maximum. At 40 of 40 the view
        // follows; once the maximum has grown to 45, the same 40 would look like a user who had
        // scrolled up.
        const bool atEnd = bar->value() >= bar->maximum();
        model_->append(std::move(entries));
        if (atEnd) table_->scrollToBottom();
    }
    // Checked even when nothing new arrived.
    updateDiskStatus();
}

// The current index belongs to the filter, so it is mapped to a model row first. The entry is
// unpacked into an object of its own, which stays valid if the row is dropped from the model, for
// instance by a pull during a resend.
std::shared_ptr<const ExchangeEntry> ExchangesDock::selectedEntry() const {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return nullptr;
    return std::make_shared<const ExchangeEntry>(
        model_->at(filter_->mapToSource(current).row()).packed.unpack());
}

// Also called when nothing about the selection changed: resend uses it to disable and re-enable
// the buttons through resending_.
void ExchangesDock::showSelected() {
    const auto entry = selectedEntry();
    copyCurl_->setEnabled(entry && isRequestOfOurs(*entry) && !resending_);
    resend_->setEnabled(entry && isRequestOfOurs(*entry) && !resending_);
    copyReply_->setEnabled(entry != nullptr);
    if (!entry) {
        request_->clear();
        reply_->clear();
        return;
    }
    const ExchangeTextWords words = exchangeTextWords();
    request_->setPlainText(qs(requestText(*entry, log_->showSecrets(), words)));
    reply_->setPlainText(qs(replyText(*entry, log_->showSecrets(), words)));
}

void ExchangesDock::note(const QString& text) {
    status_->setText(text);
}

void ExchangesDock::updateDiskStatus() {
    const ExchangeDiskStatus disk = log_->diskStatus();
    // Leaves the label alone when all is written, so a pull does not wipe the last note. When
    // entries are missing on disk, the warning replaces that note.
    if (disk.notWritten == 0) return;
    status_->setText(tr("%1 条交换记录未写入磁盘：%2").arg(disk.notWritten).arg(qs(disk.error)));
}

void ExchangesDock::copyAsCurl() {
    const auto entry = selectedEntry();
    if (!entry) return;
    // The problem is tested before the command is built, so the user reads a translated reason.
    if (const ReplayProblem problem = replayProblem(*entry, true); problem != ReplayProblem::None) {
        dialogs_.error(this, replayProblemText(problem));
        return;
    }
    std::string command;
    std::string error;
    if (!curlCommand(*entry, log_->showSecrets(), command, error)) {
        dialogs_.error(this, qs(error));
        return;
    }
    QGuiApplication::clipboard()->setText(qs(command));
    ExchangeEntry scratch;
    // scratch is thrown away; only the return value matters, telling whether anything was masked.
    // The note then mentions *** only when the copied command is affected.
    const bool masked = !log_->showSecrets() && maskEntryInto(*entry, scratch);
    note(masked
             ? tr("已复制 curl 命令，其中的敏感信息以 *** 代替（勾选“显示敏感信息”可复制原值）。")
             : tr("已复制 curl 命令。"));
}

void ExchangesDock::copyReply() {
    const auto entry = selectedEntry();
    if (!entry) return;
    // Masked as in the reply view, so the clipboard gets no secret that the view hides.
    const ExchangeEntry shown = entryForDisplay(*entry, log_->showSecrets());
    // Converting to QString would replace invalid bytes and silently alter the reply, so such a
    // body is refused.
    if (!isValidUtf8(shown.responseBody)) {
        dialogs_.error(this, tr("回复是二进制数据，请导出该记录以保存。"));
        return;
    }
    QGuiApplication::clipboard()->setText(qs(shown.responseBody));
    note(tr("已复制回复。"));
}

// Checks, asks, sends and then pulls, so that the new record is in the table before the view
// scrolls to it. The buttons stay disabled while it waits.
void ExchangesDock::resend() {
    const auto entry = selectedEntry();
    if (!entry || resending_) return;
    if (const ReplayProblem problem = replayProblem(*entry, false);
        problem != ReplayProblem::None) {
        dialogs_.error(this, replayProblemText(problem));
        return;
    }
    // Used for the question only. The request is made from the original entry, since a masked one
    // would send *** in place of the real values.
    const ExchangeEntry shown = entryForDisplay(*entry, log_->showSecrets());
    if (!dialogs_.confirm(this,
                          tr("重新发送此请求？\n\n%1 %2").arg(qs(shown.method), qs(shown.url)))) {
        return;
    }
    // Set before sending because the wait hook keeps the window responsive, and another click
    // could arrive during the wait; the check at the top then turns it away.
    resending_ = true;
    showSelected();
    ExchangeEntry result;
    std::string error;
    bool ok = false;
    try {
        ok = resendExchange(*entry, log_.get(), waitHook_, result, error);
    } catch (const std::exception& e) {
        // Turning the exception into error text lets the lines below run, so resending_ is reset
        // and the buttons come back.
        error = e.what();
    }
    // Must be cleared before showSelected, which reads it to enable the buttons.
    resending_ = false;
    pullNow();
    table_->scrollToBottom();
    showSelected();
    note(ok ? tr("已重新发送，结果是最新的一条记录。") : tr("重新发送失败：%1").arg(qs(error)));
}

// Rows are collected as model rows, since view rows change with the filter. Nothing is opened for
// writing until there are rows and the user has chosen a path.
void ExchangesDock::exportEntries() {
    // The selected entries, else all that the filter shows, in table order.
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        rows.push_back(filter_->mapToSource(index).row());
    }
    if (rows.empty()) {
        for (int r = 0; r < filter_->rowCount(); ++r) {
            rows.push_back(filter_->mapToSource(filter_->index(r, 0)).row());
        }
    }
    // Selected rows can come in the order of selection; sorting makes 7, 2, 5 into 2, 5, 7, which
    // is the order the log delivered them in.
    std::sort(rows.begin(), rows.end());
    if (rows.empty()) {
        dialogs_.error(this, tr("没有可导出的交换记录。"));
        return;
    }
    const QString path = dialogs_.saveFile(
        this, QStringLiteral("HAR (*.har);;JSON Lines (*.jsonl)"), QStringLiteral("exchanges.har"));
    if (path.isEmpty()) return;

    std::vector<ExchangeEntry> keep;
    keep.reserve(rows.size());  // the pointers below stay valid
    std::vector<const ExchangeEntry*> entries;
    for (const int r : rows) {
        keep.push_back(model_->at(r).packed.unpack());
        entries.push_back(&keep.back());
    }
    // Written whole or not at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        dialogs_.error(this, tr("无法写入 %1：%2").arg(path, file.errorString()));
        return;
    }
    // A piece counts as written only when all its bytes were taken, so a short write is reported
    // as a failure.
    const TextSink sink = [&file](std::string_view piece) {
        return file.write(piece.data(), static_cast<qint64>(piece.size())) ==
               static_cast<qint64>(piece.size());
    };
    // Secrets reach a file only when the user says so, each time.
    const bool show =
        log_->showSecrets() &&
        dialogs_.confirm(this,
                         tr("导出的文件中包含密码等敏感信息的原值吗？\n选“否”则以 *** 代替。"));
    // The name typed decides the format, not the filter picked in the dialog: "a.JSONL" gives JSON
    // Lines, and any other ending gives HAR.
    const bool written = path.endsWith(QStringLiteral(".jsonl"), Qt::CaseInsensitive)
                             ? writeJsonLines(entries, show, sink)
                             : writeHar(entries, show, sink);
    // After a failed write commit is skipped, and the QSaveFile discards its temporary data when
    // destroyed, leaving an existing file at that path as it was.
    if (!written || !file.commit()) {
        dialogs_.error(this, tr("无法写入 %1：%2").arg(path, file.errorString()));
        return;
    }
    note(tr("已导出 %1 条交换记录到 %2。").arg(entries.size()).arg(path));
}

void ExchangesDock::savePanel() {
    const QString path = dialogs_.saveFile(this, tr("文本 (*.txt)"), QStringLiteral("panel.txt"));
    if (path.isEmpty()) return;
    QSaveFile file(path);
    // Without a panelText_ function the saved file is empty; calling an empty std::function would
    // throw.
    const QByteArray text = panelText_ ? panelText_().toUtf8() : QByteArray();
    // The steps run left to right and stop at the first failure, so commit is reached only after
    // the whole text was written.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        dialogs_.error(this, tr("无法写入 %1：%2").arg(path, file.errorString()));
        return;
    }
    note(tr("面板已保存到 %1。").arg(path));
}

// The window is the dock's parent and deletes it, so the returned pointer is for use, not for
// ownership.
ExchangesDock* installExchangesDock(QMainWindow& window, std::shared_ptr<ExchangeLog> log,
                                    Dialogs& dialogs, WaitHook waitHook,
                                    std::function<QString()> panelText) {
    if (!log) return nullptr;
    auto* dock = new ExchangesDock(&window, std::move(log), dialogs, std::move(waitHook),
                                   std::move(panelText));
    // Below the page, hidden until asked for: the window's own controls keep
    // their place, and a shown dock takes height, never the page's width.
    placeBottomDock(window, dock);
    // One checkable action serves the button and the shortcut, and Qt keeps it in step with the
    // dock's visibility, also when the user closes the dock by its title bar.
    QAction* toggle = dock->toggleViewAction();
    toggle->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    // Attaching the action to the window makes its shortcut work there without a menu entry.
    window.addAction(toggle);
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("btnExchanges"));
    button->setDefaultAction(toggle);
    button->setAutoRaise(true);
    // The status bar takes ownership of the button. As a permanent widget it is not covered by
    // temporary messages.
    window.statusBar()->addPermanentWidget(button);
    return dock;
}

}  // namespace facedesk
