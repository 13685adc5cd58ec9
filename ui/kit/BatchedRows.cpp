/*
 * Grows a list model towards a wanted total in batches. Every change of total or active, and the
 * end of QML creation, leads to build(), which resizes the rows and arms a timer for the next
 * batch. The rows carry no data but their own number.
 */
#include "ui/kit/BatchedRows.h"

#include <QtQml/QQmlEngine>

#include <algorithm>

namespace tandrel::ui {

BatchedRows::BatchedRows(QObject* parent) : QObject(parent) {
    // Handed to QML through a property; it lives and dies with this object.
    QQmlEngine::setObjectOwnership(&rows_, QQmlEngine::CppOwnership);
    nextTurn_.setSingleShot(true);
    // A zero interval fires once the event loop has handled what is pending, which lets input and
    // painting in between batches.
    nextTurn_.setInterval(0);
    connect(&nextTurn_, &QTimer::timeout, this, &BatchedRows::build);
}

void BatchedRows::setTotal(int total) {
    total = std::max(total, 0);
    if (total == total_) {
        return;
    }
    total_ = total;
    emit totalChanged();
    build();
}

void BatchedRows::setActive(bool active) {
    if (active == active_) {
        return;
    }
    active_ = active;
    emit activeChanged();
    build();
}

void BatchedRows::classBegin() {
    complete_ = false;
}

void BatchedRows::componentComplete() {
    complete_ = true;
    build();
}

void BatchedRows::build() {
    if (!complete_) {
        return;
    }
    // With 100 wanted, successive calls give 40, 80 and 100 rows, and the timer rests after the
    // third. Shrinking ignores active_, so a hidden list still loses its surplus.
    const int before = rows_.count();
    if (before > total_) {
        rows_.resize(total_);
    } else if (active_) {
        rows_.resize(std::min(total_, before + kPerTurn));
    }
    if (active_ && rows_.count() < total_) {
        nextTurn_.start();
    } else {
        nextTurn_.stop();
    }
}

// Qt wants inclusive row ranges, with the count changed between begin and end: from 40 to 80
// announces rows 40 to 79.
void BatchedRows::Rows::resize(int count) {
    if (count > count_) {
        beginInsertRows({}, count_, count - 1);
        count_ = count;
        endInsertRows();
    } else if (count < count_) {
        beginRemoveRows({}, count, count_ - 1);
        count_ = count;
        endRemoveRows();
    }
}

int BatchedRows::Rows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

QVariant BatchedRows::Rows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_ || role != Qt::DisplayRole) {
        return {};
    }
    return index.row();
}

} // namespace tandrel::ui
