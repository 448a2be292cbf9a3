#pragma once
// The rows of the "Exchanges" dock: a bounded copy of the log's ring, and the
// filter over it (text, kind, peer, failed only).
#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "exchanges/exchange_log.h"

namespace facedesk {

class ExchangeTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Time, Kind, Direction, Peer, Operation, Status, Duration, ColumnCount };

    ExchangeTableModel(std::size_t capacity, QObject* parent = nullptr);

    // Appends the entries, dropping the oldest rows beyond the capacity.
    void append(std::vector<LoggedExchange> entries);
    const LoggedExchange& at(int row) const { return rows_[static_cast<std::size_t>(row)].item; }
    // Lower-case text of the row's fields, secrets masked unless `showSecrets`
    // (a filter must not find what the view hides). Built on first use.
    const std::string& searchText(int row, bool showSecrets) const;
    void forgetSearchTexts();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        LoggedExchange item;
        mutable std::string search;
        mutable bool searchMasked = false;
    };
    const std::size_t capacity_;
    std::deque<Row> rows_;
};

class ExchangeFilterModel : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ExchangeFilterModel(ExchangeTableModel* source, QObject* parent = nullptr);

    void setText(const QString& text);
    void setKind(std::optional<ExchangeKind> kind);
    void setPeer(const QString& peer);
    void setFailedOnly(bool on);
    void setShowSecrets(bool on);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    ExchangeTableModel* source_;
    std::string text_;  // lower case
    std::optional<ExchangeKind> kind_;
    std::string peer_;  // lower case
    bool failedOnly_ = false;
    bool showSecrets_ = false;
};

}  // namespace facedesk
