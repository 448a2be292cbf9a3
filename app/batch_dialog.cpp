/*
 * Sets up one operation, runs it over a list of terminals and shows how each one fared. run()
 * turns the fields into a BatchOperation and gives it to the engine with the targets; the two
 * sinks bring the engine's reports back as queued calls to showResult and showSummary, so the
 * widgets are touched on the dialog's own thread. active_ is set by began and cleared by
 * showSummary, and it gates the buttons, setTargets, run and retry. Results arrive by index, so
 * shown_ has to list the same targets in the same order as the engine.
 */
#include "app/batch_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/dialogs.h"
#include "app/site_dialogs.h"
#include "client/lan_catalog.h"
#include "site/batch_operations.h"

using facedesk::BatchOperation;
using facedesk::BatchResult;
using facedesk::JobOutcome;

namespace {

// The values are column numbers and also positions in the texts array of showResult, and the
// header labels follow the same order. kColumns has to stay last because it is the count.
enum Column { kName, kIp, kOutcome, kMessage, kDuration, kColumns };

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// an outcome is added. A value outside the enum falls through to the empty text.
QString outcomeText(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Pending:
            return BatchDialog::tr("等待中");
        case JobOutcome::Success:
            return BatchDialog::tr("成功");
        case JobOutcome::Refused:
            return BatchDialog::tr("被拒绝");
        case JobOutcome::Unreachable:
            return BatchDialog::tr("无法连接");
        case JobOutcome::TimedOut:
            return BatchDialog::tr("超时");
        case JobOutcome::BadReply:
            return BatchDialog::tr("回复无效");
        case JobOutcome::TransportError:
            return BatchDialog::tr("传输错误");
        case JobOutcome::NotSent:
            return BatchDialog::tr("未发送");
        case JobOutcome::Cancelled:
            return BatchDialog::tr("已取消");
    }
    return {};
}

// The window's own labels of the parameter set, shown before each member's name.
QString labelOf(const QString& member) {
    // Built on the first call and kept for later ones.
    static const QHash<QString, QString> labels = {
        {"companyName", "设备名称"},
        {"identifyDistance", "识别距离"},
        {"ttsMod", "语音合成"},
        {"serialPortMod", "串口模式"},
        {"showNameMod", "名字模式"},
        {"identifyScores", "识别分数"},
        {"saveIdentifyTime", "识别间隔"},
        {"isReboot", "自动重启"},
        {"ttsModType", "语音模式"},
        {"ttsModContent", "语音自定义"},
        {"displayModType", "显示模式"},
        {"displayModContent", "显示自定义"},
        {"comModType", "串口模式"},
        {"comModContent", "串口自定义"},
        {"slogan", "标语"},
        {"intro", "公司简介"},
        {"recStrangerType", "陌生人开关"},
        {"recStrangerTimesThreshold", "陌生人判断次数"},
        {"ttsModStrangerType", "陌生人语音模式"},
        {"ttsModStrangerContent", "陌生人语音自定义"},
        {"multiplayerDetection", "多人脸检测"},
        {"recRank", "照片防伪"},
        {"wg", "韦根输出"},
        {"delayTimeForCloseDoor", "开门延时(ms)"},
        {"time", "删除此时间之前的记录"},
        {"id", "人员ID"},
    };
    // A known member shows both names, so "wg" becomes "韦根输出 (wg)". A member missing from the
    // table is shown by its bare name, so a new parameter still gets a usable label.
    const auto it = labels.find(member);
    return it == labels.end() ? member : *it + QStringLiteral(" (") + member + QLatin1Char(')');
}

// The registry operation behind a kind whose fields come from its parameters.
const facedesk::LanOperation* catalogOperation(int kind) {
    // rebuildFields and chosenOperation both ask this function, so the fields built and the fields
    // read back come from the same parameter list. Null sends them to their own switch on the
    // kind.
    switch (kind) {
        case BatchDialog::SetConfig:
            return facedesk::findLanOperation("setConfig");
        case BatchDialog::DeleteRecords:
            return facedesk::findLanOperation("deleteRecords");
        case BatchDialog::FindPerson:
            return facedesk::findLanOperation("person/find");
        default:
            return nullptr;
    }
}

}  // namespace

// The engine has to exist before the body runs, as updateButtons asks it for results. The three
// calls are ordered too: rebuildFields needs the list and the form made by buildWidgets, and
// updateButtons needs the buttons.
BatchDialog::BatchDialog(QWidget* parent, facedesk::Dialogs& dialogs,
                         const facedesk::Settings& settings)
    : QDialog(parent),
      dialogs_(dialogs),
      settings_(settings),
      engine_(std::make_unique<facedesk::BatchEngine>(settings)) {
    setObjectName(QStringLiteral("dlgBatch"));
    setWindowTitle(tr("批量操作"));
    setModal(false);
    buildWidgets();
    rebuildFields();
    updateButtons();
}

// The engine goes first (members in reverse order): its workers finish, and
// what they post to this dialog is dropped with it.
BatchDialog::~BatchDialog() = default;

void BatchDialog::buildWidgets() {
    auto* layout = new QVBoxLayout(this);

    auto* top = new QFormLayout;
    operation_ = new QComboBox(this);
    operation_->setObjectName(QStringLiteral("cbbBatchOperation"));
    // The order has to match the Kind enum, because the list index is used directly as the kind:
    // the fourth entry has index 3, which is SetPassword. An entry inserted here without its
    // enumerator would shift the operations after it.
    operation_->addItems({tr("设置时间（本机时间）"), tr("设置回调Url（本机地址）"), tr("设置参数"),
                          tr("设置密码"), tr("重启设备"), tr("远程开门"), tr("删除记录"),
                          tr("查询人员"), tr("创建人员和人脸（照片文件夹 + CSV）")});
    auto* operationLabel = new QLabel(tr("操作"), this);
    operationLabel->setBuddy(operation_);
    top->addRow(operationLabel, operation_);
    targetsLabel_ = new QLabel(this);
    targetsLabel_->setObjectName(QStringLiteral("lblBatchTargets"));
    top->addRow(targetsLabel_);
    layout->addLayout(top);
    // Connected after addItems on purpose: filling the empty list moves its index from -1 to 0,
    // and a rebuildFields at that moment would use fields_ while it is still null.
    connect(operation_, &QComboBox::currentIndexChanged, this, [this] { rebuildFields(); });

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    fieldsBox_ = new QWidget(scroll);
    fields_ = new QFormLayout(fieldsBox_);
    scroll->setWidget(fieldsBox_);
    scroll->setMinimumHeight(120);
    layout->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    // Takes the member pointer by reference, so one call creates the button, stores it in the
    // member and adds it to the row.
    const auto button = [&](QPushButton*& target, const char* name, const QString& caption) {
        target = new QPushButton(caption, this);
        target->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default, so pressing Enter in one of the fields could
        // otherwise click a button and start a run.
        target->setAutoDefault(false);
        buttons->addWidget(target);
    };
    button(run_, "btnBatchRun", tr("运行"));
    button(cancel_, "btnBatchCancel", tr("取消"));
    button(retry_, "btnBatchRetry", tr("重试失败"));
    button(export_, "btnBatchExport", tr("导出结果"));
    layout->addLayout(buttons);
    connect(run_, &QPushButton::clicked, this, &BatchDialog::run);
    // This just asks the engine to stop. active_ stays true and the other controls stay locked
    // until the finish report reaches showSummary.
    connect(cancel_, &QPushButton::clicked, this, [this] { engine_->cancel(); });
    connect(retry_, &QPushButton::clicked, this, &BatchDialog::retry);
    connect(export_, &QPushButton::clicked, this, &BatchDialog::exportResults);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("prgBatch"));
    // A range of 0 to 0 would make Qt show a moving busy bar, so an idle dialog uses 0 to 1 with
    // the value 0.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    layout->addWidget(progress_);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lblBatchSummary"));
    layout->addWidget(summary_);

    results_ = new QTableWidget(0, kColumns, this);
    results_->setObjectName(QStringLiteral("tblBatchResults"));
    results_->setHorizontalHeaderLabels(
        {tr("名称"), tr("IP"), tr("结果"), tr("信息"), tr("耗时(ms)")});
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->verticalHeader()->hide();
    results_->horizontalHeader()->setStretchLastSection(false);
    results_->horizontalHeader()->setSectionResizeMode(kMessage, QHeaderView::Stretch);
    results_->setAccessibleName(tr("批量结果"));
    layout->addWidget(results_, 1);
    resize(720, 560);
}

void BatchDialog::setTargets(std::vector<facedesk::BatchTarget> targets) {
    // A list sent during a run is dropped, not stored for later, so the caller has to send it
    // again after the run.
    if (running()) return;
    targets_ = std::move(targets);
    targetsLabel_->setText(tr("终端：%1 台").arg(targets_.size()));
    // The run button depends on whether there are targets.
    updateButtons();
}

bool BatchDialog::running() const {
    return active_;
}

// --- the fields of the chosen operation ---------------------------------------

void BatchDialog::rebuildFields() {
    while (fields_->rowCount() > 0) fields_->removeRow(0);
    // The object name "fld_" plus the parameter name is the key by which field() and
    // chosenOperation find the widget again, so the prefix has to be the same in all three places.
    // The edit is returned so that callers can adjust it or attach a button.
    const auto addEdit = [this](const QString& name, const QString& label, const QString& value,
                                const QString& help) {
        auto* edit = new QLineEdit(value, fieldsBox_);
        edit->setObjectName(QStringLiteral("fld_") + name);
        edit->setToolTip(help);
        auto* caption = new QLabel(label, fieldsBox_);
        caption->setBuddy(edit);
        fields_->addRow(caption, edit);
        return edit;
    };
    const int kind = operation_->currentIndex();
    if (const facedesk::LanOperation* op = catalogOperation(kind)) {
        for (const facedesk::LanParam& p : op->params) {
            const QString name = QString::fromUtf8(p.name.data(), qsizetype(p.name.size()));
            const QString help = QString::fromUtf8(p.help.data(), qsizetype(p.help.size()));
            QString value =
                QString::fromUtf8(p.defaultValue.data(), qsizetype(p.defaultValue.size()));
            // The registry's default is replaced by the current local time, taken when the fields
            // are built and not when the run starts.
            if (kind == DeleteRecords)
                value =
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // A flag becomes a check box, ticked if the default text is exactly "true".
            // chosenOperation turns it back into the text "true" or "false".
            if (p.kind == facedesk::LanParamKind::Flag) {
                auto* box = new QCheckBox(labelOf(name), fieldsBox_);
                box->setObjectName(QStringLiteral("fld_") + name);
                box->setChecked(value == QLatin1String("true"));
                box->setToolTip(help);
                fields_->addRow(box);
            } else {
                addEdit(name, labelOf(name), value, help);
            }
        }
        // Registry kinds are complete here; the switch below is for kinds that have no entry in
        // catalogOperation.
        return;
    }
    switch (kind) {
        case SetClock:
            fields_->addRow(new QLabel(tr("每台终端的时钟设为本机当前时间。"), fieldsBox_));
            break;
        case SetCallbacks:
            fields_->addRow(
                new QLabel(tr("三个回调Url指向本机（按各终端所见的本机地址），端口 %1。")
                               .arg(settings_.callbackPort),
                           fieldsBox_));
            break;
        case SetPassword:
            // This echo mode shows the characters while they are typed and hides them once the
            // field loses focus.
            addEdit(QStringLiteral("newPass"), tr("新密码"), QString(), tr("每台终端的新密码"))
                ->setEchoMode(QLineEdit::PasswordEchoOnEdit);
            break;
        case CreatePersons: {
            // siteDialogs_ is read at the click, so it may be set after the fields are built. The
            // captured edit cannot outlive its use: rebuildFields removes both rows in one pass,
            // and removeRow deletes their widgets.
            const auto browse = [this](QLineEdit* edit, bool folder) {
                auto* b = new QPushButton(tr("浏览…"), fieldsBox_);
                b->setObjectName(edit->objectName() + QStringLiteral("_browse"));
                connect(b, &QPushButton::clicked, this, [this, edit, folder] {
                    if (!siteDialogs_) return;
                    const QString chosen =
                        folder ? siteDialogs_->chooseFolder(this) : siteDialogs_->openCsv(this);
                    // A cancelled choice comes back empty and leaves the earlier path in place.
                    if (!chosen.isEmpty()) edit->setText(chosen);
                });
                fields_->addRow(QString(), b);
            };
            browse(addEdit(QStringLiteral("folder"), tr("照片文件夹"), QString(),
                           tr("照片所在的文件夹")),
                   true);
            browse(addEdit(QStringLiteral("csv"), tr("人员CSV"), QString(),
                           tr("id,name,photo，每行一人")),
                   false);
            break;
        }
        default:
            fields_->addRow(new QLabel(tr("无需填写。"), fieldsBox_));
            break;
    }
}

// A missing field and an empty one both give an empty text. Check boxes are not found here, as the
// search is for QLineEdit.
QString BatchDialog::field(const char* name) const {
    auto* edit =
        fieldsBox_->findChild<QLineEdit*>(QStringLiteral("fld_") + QString::fromLatin1(name));
    return edit ? edit->text() : QString();
}

// Returns the operation ready for the engine; an empty result makes run() stop before it asks for
// confirmation. The note is filled for CreatePersons alone and is added to the confirmation
// question.
std::optional<BatchOperation> BatchDialog::chosenOperation(QString& note) {
    const int kind = operation_->currentIndex();
    if (const facedesk::LanOperation* op = catalogOperation(kind)) {
        facedesk::LanValues values;
        for (const facedesk::LanParam& p : op->params) {
            const QString name =
                QStringLiteral("fld_") + QString::fromUtf8(p.name.data(), qsizetype(p.name.size()));
            // The widget's type decides how the value is read. A parameter with no widget is left
            // out of the values instead of being sent as an empty text.
            if (auto* box = fieldsBox_->findChild<QCheckBox*>(name)) {
                values[std::string(p.name)] = box->isChecked() ? "true" : "false";
            } else if (auto* edit = fieldsBox_->findChild<QLineEdit*>(name)) {
                values[std::string(p.name)] = edit->text().toStdString();
            }
        }
        // Values are checked here once, not on every terminal.
        facedesk::LanArgs parsed;
        std::string error;
        // Parsing serves as a check here: parsed is not used afterwards, and the texts themselves
        // go on to lanBatch.
        if (!facedesk::parseLanValues(*op, values, parsed, error)) {
            dialogs_.error(this, fromStd(error));
            return std::nullopt;
        }
        return facedesk::lanBatch(std::string(op->summary), op->path, std::move(values));
    }
    switch (kind) {
        case SetClock:
            return facedesk::setClockBatch();
        case SetCallbacks:
            return facedesk::callbackUrlsBatch(settings_.callbackPort);
        case SetPassword:
            if (field("newPass").isEmpty()) {
                dialogs_.error(this, tr("请填写新密码。"));
                return std::nullopt;
            }
            newPassword_ = field("newPass");
            return facedesk::passwordBatch(newPassword_.toStdString());
        case Restart:
            return facedesk::lanBatch("restart", "restartDevice");
        case OpenDoor:
            return facedesk::lanBatch("open door", "device/openDoorControl");
        case CreatePersons: {
            std::string text;
            std::string error;
            if (!facedesk::readTextFile(field("csv").toStdString(), facedesk::kCsvFileLimit, text,
                                        error)) {
                dialogs_.error(this, fromStd(error));
                return std::nullopt;
            }
            facedesk::PersonRows rows =
                facedesk::readPersonRows(text, field("folder").toStdString());
            QStringList problems;
            // Problems do not stop the operation while at least one row is usable. They are
            // collected with their line numbers for the error box or for the note.
            for (const auto& p : rows.problems)
                problems << tr("第 %1 行：%2").arg(p.line).arg(fromStd(p.message));
            if (rows.rows.empty()) {
                dialogs_.error(this, tr("人员CSV中没有可用的行。") + QLatin1Char('\n') +
                                         problems.join(QLatin1Char('\n')));
                return std::nullopt;
            }
            // The user sees this before confirming. With 12 usable rows and one bad line, the note
            // reads "12 人", followed by the heading for skipped lines and that line's number and
            // message.
            note = tr("%1 人").arg(rows.rows.size());
            if (!problems.isEmpty())
                note += QLatin1Char('\n') + tr("以下行将被跳过：") + QLatin1Char('\n') +
                        problems.join(QLatin1Char('\n'));
            return facedesk::createPersonsBatch(std::move(rows.rows));
        }
        default:
            return std::nullopt;
    }
}

// --- running ------------------------------------------------------------------------

void BatchDialog::run() {
    if (running()) return;
    if (targets_.empty()) {
        dialogs_.error(this, tr("没有可操作的终端：请在站点中添加终端。"));
        return;
    }
    QString note;
    // The fields are checked before the question is asked, so the user is not asked to confirm an
    // operation that cannot be built.
    std::optional<BatchOperation> op = chosenOperation(note);
    if (!op) return;
    QString question =
        tr("对 %1 台终端执行“%2”？").arg(targets_.size()).arg(operation_->currentText());
    if (!note.isEmpty()) question += QLatin1Char('\n') + note;
    if (siteDialogs_ && !siteDialogs_->confirm(this, question)) return;

    runKind_ = Kind(operation_->currentIndex());
    std::string error;
    // If the engine refuses to start, run() leaves here before touching shown_ or the table, so
    // the results of the previous run stay on screen.
    if (!engine_->start(std::move(*op), targets_, resultSink(), finishSink(), error)) {
        dialogs_.error(this, fromStd(error));
        return;
    }
    // Workers may already be reporting by now, but their reports are queued and wait until this
    // function returns to the event loop. By then shown_ and the rows are ready for them.
    shown_ = targets_;
    // Going through zero rows discards the old items, so nothing from the previous run is left in
    // the table.
    results_->setRowCount(0);
    results_->setRowCount(int(shown_.size()));
    began(shown_.size());
    // Painting is held back while the rows are filled, so a long list is drawn once and not cell
    // by cell.
    results_->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < shown_.size(); ++i)
        showResult(i, BatchResult{}, {0, shown_.size()});
    results_->setUpdatesEnabled(true);
}

void BatchDialog::retry() {
    if (running()) return;
    if (lookup_) {
        const auto targets = engine_->targets();
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Targets are refreshed before the retry starts. When the lookup finds nothing for an
            // address, the engine keeps the target it has.
            if (auto now = lookup_(targets[i].ip)) engine_->updateTarget(i, std::move(*now));
        }
    }
    std::string error;
    std::size_t count = 0;
    // Counted before retryFailed, which puts results back to pending. Cancelled and unsent
    // terminals count as well: with 10 terminals and 7 successes, the progress bar runs to 3.
    for (const BatchResult& r : engine_->results()) count += r.outcome != JobOutcome::Success;
    if (!engine_->retryFailed(resultSink(), finishSink(), error)) {
        dialogs_.error(this, fromStd(error));
        return;
    }
    // Copied again from the engine, because the lookup above may have changed a name or another
    // detail of a target.
    shown_ = engine_->targets();
    began(count);
    // This is a copy taken while workers may be running. A terminal that has already finished is
    // no longer pending and is skipped here; its queued report fills the row.
    const auto results = engine_->results();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].outcome == JobOutcome::Pending) showResult(i, results[i], {0, count});
    }
}

// Shared start of a run and a retry. The count is the number of terminals to be worked on this
// time, which for a retry can be smaller than the number of rows.
void BatchDialog::began(std::size_t count) {
    active_ = true;
    progress_->setRange(0, int(count));
    progress_->setValue(0);
    summary_->setText(tr("运行中…"));
    updateButtons();
}

facedesk::BatchEngine::ResultSink BatchDialog::resultSink() {
    // On a worker thread: only post.
    return [this](std::size_t index, const BatchResult& result, facedesk::BatchProgress progress) {
        // The lambda holds copies of its arguments, since the result reference need not be valid
        // once the worker's call has returned.
        QMetaObject::invokeMethod(
            this, [this, index, result, progress] { showResult(index, result, progress); },
            Qt::QueuedConnection);
    };
}

facedesk::BatchEngine::FinishSink BatchDialog::finishSink() {
    return [this](const facedesk::BatchSummary& summary) {
        // Qt delivers calls queued to one object in the order they were posted, so a summary sent
        // after the last result is also shown after it.
        QMetaObject::invokeMethod(
            this, [this, summary] { showSummary(summary); }, Qt::QueuedConnection);
    };
}

// Serves both the pending rows written at the start and the real reports. It fills the whole row
// each time, so a retried terminal overwrites its old result.
void BatchDialog::showResult(std::size_t index, const BatchResult& result,
                             facedesk::BatchProgress progress) {
    if (index >= shown_.size()) return;
    const int row = int(index);
    // One text for each Column value, in that order. A pending row has no duration yet, so its
    // cell is left blank instead of showing a number.
    const QString texts[kColumns] = {
        fromStd(shown_[index].name),
        fromStd(shown_[index].ip),
        outcomeText(result.outcome),
        fromStd(result.message),
        result.outcome == JobOutcome::Pending ? QString()
                                              : QString::number(result.duration.count()),
    };
    for (int c = 0; c < kColumns; ++c) {
        auto* item = results_->item(row, c);
        // Items are created on the first write to a cell and reused later. setItem hands the item
        // to the table, which deletes it.
        if (!item) {
            item = new QTableWidgetItem;
            results_->setItem(row, c, item);
        }
        item->setText(texts[c]);
    }
    QTableWidgetItem* outcome = results_->item(row, kOutcome);
    // Green is for success and grey for pending; the remaining outcomes, including cancelled and
    // not sent, are red.
    outcome->setForeground(result.outcome == JobOutcome::Success   ? QColor(0, 110, 0)
                           : result.outcome == JobOutcome::Pending ? QColor(96, 96, 96)
                                                                   : QColor(176, 0, 0));
    // A pending row is no result, so it has to stop here before the progress bar moves and the
    // signals go out.
    if (result.outcome == JobOutcome::Pending) return;
    progress_->setValue(int(progress.done));
    emit terminalFinished(texts[kIp], texts[kOutcome] + QStringLiteral("：") + texts[kMessage]);
    if (runKind_ == SetPassword && result.outcome == JobOutcome::Success)
        emit passwordChanged(texts[kIp], newPassword_);
}

void BatchDialog::showSummary(const facedesk::BatchSummary& summary) {
    // Cleared before updateButtons, which reads it, and before batchFinished, so a slot on that
    // signal can already set new targets.
    active_ = false;
    summary_->setText(tr("完成：成功 %1，失败 %2，取消 %3")
                          .arg(summary.succeeded)
                          .arg(summary.failed)
                          .arg(summary.cancelled));
    updateButtons();
    emit batchFinished(int(summary.succeeded), int(summary.failed), int(summary.cancelled));
}

void BatchDialog::updateButtons() {
    bool failures = false;
    const auto results = engine_->results();
    // Success and pending are not failures; the other outcomes are. For example, one success and
    // one timeout enable the retry button once the run is over, while two successes leave it
    // disabled.
    for (const BatchResult& r : results)
        failures =
            failures || (r.outcome != JobOutcome::Success && r.outcome != JobOutcome::Pending);
    run_->setEnabled(!active_ && !targets_.empty());
    operation_->setEnabled(!active_);
    fieldsBox_->setEnabled(!active_);
    cancel_->setEnabled(active_);
    retry_->setEnabled(!active_ && failures);
    export_->setEnabled(!active_ && !results.empty());
}

void BatchDialog::exportResults() {
    if (!siteDialogs_) return;
    const QString file = siteDialogs_->saveCsv(this, QStringLiteral("batch-results.csv"));
    if (file.isEmpty()) return;
    // Takes the engine's own targets, not targets_, which setTargets may have replaced since the
    // run. That way each result is paired with the terminal it came from.
    const std::string text = facedesk::exportBatchResults(engine_->targets(), engine_->results());
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed export
    // leaves an existing file as it was.
    QSaveFile out(file);
    // A short write counts as a failure. The chain stops at the first failing step, so commit() is
    // not reached after a bad write.
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), qint64(text.size())) != qint64(text.size()) || !out.commit()) {
        dialogs_.error(this, tr("无法写入 %1：%2").arg(file, out.errorString()));
    }
}
