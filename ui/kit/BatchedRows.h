#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QTimer>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace tandrel::ui {

// The rows of a long list, for a Repeater's model (`rows`): `total` rows are wanted, and they are
// made a batch of kPerTurn at a time, one batch at once and each next one in a later turn of the
// event loop, so that thousands of delegates never hold the window up. Rows are only added while
// `active` (a hidden list makes none); fewer wanted are removed at once. A row's only role is its
// place, which the delegate has as `index`. Made in QML, it makes nothing before every property
// has its first value, so that a list created hidden starts with no rows.
class BatchedRows : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int total READ total WRITE setTotal NOTIFY totalChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    // A QAbstractItemModel; typed as an object so that the module's types need no model types.
    Q_PROPERTY(QObject* rows READ rows CONSTANT)

public:
    static constexpr int kPerTurn = 40;

    explicit BatchedRows(QObject* parent = nullptr);

    int total() const noexcept { return total_; }
    void setTotal(int total);
    bool active() const noexcept { return active_; }
    void setActive(bool active);
    int count() const noexcept { return rows_.count(); }
    QAbstractListModel* rows() noexcept { return &rows_; }

    void classBegin() override;
    void componentComplete() override;

signals:
    void totalChanged();
    void activeChanged();

private:
    class Rows : public QAbstractListModel {
    public:
        int count() const noexcept { return count_; }
        void resize(int count);

        int rowCount(const QModelIndex& parent = {}) const override;
        QVariant data(const QModelIndex& index, int role) const override;

    private:
        int count_ = 0;
    };

    // Removes what is no longer wanted, adds the next batch and schedules the one after it.
    void build();

    int total_ = 0;
    bool active_ = true;
    bool complete_ = true;
    Rows rows_;
    QTimer nextTurn_;
};

} // namespace tandrel::ui
