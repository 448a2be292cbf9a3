/*
 * Keeps the newest logged exchanges, up to a fixed capacity, as a flat table and filters them by
 * kind, peer, failure and free text. append drops the oldest rows to make room. The filter model
 * reads the packed rows directly and asks searchText for a row's text, which is built on demand
 * and cached in the row.
 */
#include "app/exchange_table_model.h"

#include <QColor>
#include <QDateTime>
#include <algorithm>
#include <chrono>

#include "app/exchange_words.h"
#include "exchanges/exchange_json.h"
#include "exchanges/masking.h"

namespace facedesk {

namespace {

// Changes just the ASCII letters, whatever the locale. Bytes of multi-byte UTF-8 characters lie
// outside A to Z and stay intact.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// A capacity of 0 is raised to 1, so the table can hold at least one row.
ExchangeTableModel::ExchangeTableModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

void ExchangeTableModel::append(std::vector<LoggedExchange> entries) {
    if (entries.empty()) return;
    // A batch larger than the table keeps its newest entries: with a capacity of 100 and 130
    // entries, the first 30 are erased.
    if (entries.size() > capacity_) {
        entries.erase(entries.begin(),
                      entries.begin() + static_cast<std::ptrdiff_t>(entries.size() - capacity_));
    }
    // With 95 rows, 10 new entries and a capacity of 100, 5 old rows go. The comparison comes
    // first because an unsigned subtraction would wrap below zero. After the trim above, the
    // overflow cannot exceed the rows present.
    const std::size_t overflow =
        rows_.size() + entries.size() > capacity_ ? rows_.size() + entries.size() - capacity_ : 0;
    if (overflow > 0) {
        // Qt takes the last row inclusively, hence the minus one. The change has to happen between
        // the begin and end calls, or the filter model's row mapping would no longer fit.
        beginRemoveRows({}, 0, static_cast<int>(overflow) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(overflow));
        endRemoveRows();
    }
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(entries.size()) - 1);
    for (LoggedExchange& e : entries) rows_.push_back(Row{std::move(e), {}, false});
    endInsertRows();
}

const std::string& ExchangeTableModel::searchText(int row, bool showSecrets) const {
    const Row& r = rows_[static_cast<std::size_t>(row)];
    // searchMasked is stored as the opposite of showSecrets, so equal values mean the text was
    // built for the other mode. Built with secrets hidden it is true; a later request with
    // showSecrets true matches it and rebuilds the text.
    if (r.search.empty() || r.searchMasked == showSecrets) {
        const ExchangeEntry shown = entryForDisplay(r.item.packed.unpack(), showSecrets);
        std::string text;
        for (const std::string* part :
             {&shown.peer, &shown.serial, &shown.operation, &shown.method, &shown.url,
              &shown.outcome, &shown.requestBody, &shown.responseBody}) {
            text += *part;
            // The line break keeps a search word from matching across the end of one field and the
            // start of the next.
            text += '\n';
        }
        text += std::to_string(shown.status);
        r.search = lower(std::move(text));
        r.searchMasked = !showSecrets;
    }
    return r.search;
}

void ExchangeTableModel::forgetSearchTexts() {
    // An empty text makes searchText build it anew on its next call. No signal is sent, so this
    // alone does not run the filter again.
    for (Row& r : rows_) r.search.clear();
}

int ExchangeTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ExchangeTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ExchangeTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // The rows hold packed entries; the columns read them without unpacking.
    const PackedExchange& e = at(index.row()).packed;
    if (role == Qt::ForegroundRole && e.failed()) return QColor(Qt::red);
    if (role == Qt::TextAlignmentRole && (index.column() == Status || index.column() == Duration)) {
        return int(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Time: {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(e.time().time_since_epoch())
                    .count();
            return QDateTime::fromMSecsSinceEpoch(ms).toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        }
        case Kind:
            return kindText(e.kind());
        case Direction:
            return directionText(e.direction());
        case Peer:
            return qs(e.peer());
        case Operation:
            return qs(e.operation());
        case Status:
            // A status of 0 is shown as an empty cell.
            return e.status() != 0 ? QVariant(e.status()) : QVariant();
        case Duration:
            return QString::number(e.durationMs(), 'f', 1);
        default:
            return {};
    }
}

QVariant ExchangeTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Time:
            return tr("时间");
        case Kind:
            return tr("类型");
        case Direction:
            return tr("方向");
        case Peer:
            return tr("对端");
        case Operation:
            return tr("操作");
        case Status:
            return tr("状态");
        case Duration:
            return tr("耗时 (ms)");
        default:
            return {};
    }
}

ExchangeFilterModel::ExchangeFilterModel(ExchangeTableModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source) {
    setSourceModel(source);
}

void ExchangeFilterModel::setText(const QString& text) {
    // Lowered once here, in the same way as the row texts, so the comparison ignores ASCII case.
    text_ = lower(text.toStdString());
    invalidateFilter();
}

void ExchangeFilterModel::setKind(std::optional<ExchangeKind> kind) {
    // An empty value lets every kind through.
    kind_ = kind;
    invalidateFilter();
}

void ExchangeFilterModel::setPeer(const QString& peer) {
    peer_ = lower(peer.toStdString());
    invalidateFilter();
}

void ExchangeFilterModel::setFailedOnly(bool on) {
    failedOnly_ = on;
    invalidateFilter();
}

void ExchangeFilterModel::setShowSecrets(bool on) {
    showSecrets_ = on;
    // Without a search text this setting cannot change which rows match, so the filter is not run
    // again.
    if (!text_.empty()) invalidateFilter();
}

bool ExchangeFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const PackedExchange& e = source_->at(sourceRow).packed;
    if (failedOnly_ && !e.failed()) return false;
    if (kind_ && e.kind() != *kind_) return false;
    if (!peer_.empty() && lower(std::string(e.peer())).find(peer_) == std::string::npos) {
        return false;
    }
    // Tested last, because it may have to unpack the row and build its text, while the tests above
    // read the packed entry directly.
    if (!text_.empty() &&
        source_->searchText(sourceRow, showSecrets_).find(text_) == std::string::npos) {
        return false;
    }
    return true;
}

}  // namespace facedesk
