/*
 * Holds QML rows as maps and turns each new list into model signals. update() matches old and new
 * rows by "key": it drops the rows that are gone, then walks the new order, moving or inserting
 * rows and leaving value changes to changeRow(). Views read through data(), where a role number is
 * Qt::UserRole plus the name's place in roles_, so that order must stay fixed.
 */
#include "ui/general/ViewListModel.h"

#include <QtCore/QSet>

namespace tandrel::ui {
namespace {

QString keyOf(const QVariantMap& row) {
    return row.value(QStringLiteral("key")).toString();
}

} // namespace

ViewListModel::ViewListModel(QList<QByteArray> roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int ViewListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ViewListModel::data(const QModelIndex& index, int role) const {
    const int offset = role - Qt::UserRole;
    if (!index.isValid() || index.row() >= rows_.size() || offset < 0 || offset >= roles_.size()) {
        return {};
    }
    return rows_[index.row()].value(QString::fromUtf8(roles_[offset]));
}

QHash<int, QByteArray> ViewListModel::roleNames() const {
    QHash<int, QByteArray> names;
    for (int i = 0; i < roles_.size(); ++i) {
        names.insert(Qt::UserRole + i, roles_[i]);
    }
    return names;
}

void ViewListModel::update(const QList<QVariantMap>& rows) {
    const auto before = rows_.size();
    QSet<QString> next;
    for (const auto& row : rows) {
        next.insert(keyOf(row));
    }
    // The set drops duplicates, so keys a, a, b give 2 against 3 rows and force a reset, which
    // makes views rebuild their delegates.
    if (next.size() != rows.size()) {
        // Rows without unique keys cannot be matched; start over.
        replaceAll(rows);
    } else {
        // Backwards, so that a removal does not shift the rows still to be checked.
        for (int i = static_cast<int>(rows_.size()) - 1; i >= 0; --i) {
            if (!next.contains(keyOf(rows_[i]))) {
                beginRemoveRows({}, i, i);
                rows_.removeAt(i);
                endRemoveRows();
            }
        }
        // Rows before i are already in their new place. Example: A, B, C, D becoming C, A, E is A,
        // C after the removals; C moves to 0, A matches at 1, E is inserted at 2.
        for (int i = 0; i < rows.size(); ++i) {
            const auto key = keyOf(rows[i]);
            if (i < rows_.size() && keyOf(rows_[i]) == key) {
                changeRow(i, rows[i]);
                continue;
            }
            int found = -1;
            for (int j = i + 1; j < rows_.size(); ++j) {
                if (keyOf(rows_[j]) == key) {
                    found = j;
                    break;
                }
            }
            if (found < 0) {
                beginInsertRows({}, i, i);
                rows_.insert(i, rows[i]);
                endInsertRows();
            } else {
                // Moves only go up (found > i), so the destination passed to Qt is also the final
                // row.
                beginMoveRows({}, found, found, {}, i);
                rows_.move(found, i);
                endMoveRows();
                changeRow(i, rows[i]);
            }
        }
    }
    if (rows_.size() != before) {
        emit countChanged();
    }
}

void ViewListModel::replaceAll(const QList<QVariantMap>& rows) {
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

void ViewListModel::changeRow(int row, const QVariantMap& next) {
    QList<int> changed;
    // Only the model's roles are compared; a row differing in nothing else keeps its old map and
    // signals nothing.
    for (int i = 0; i < roles_.size(); ++i) {
        const auto name = QString::fromUtf8(roles_[i]);
        if (rows_[row].value(name) != next.value(name)) {
            changed.push_back(Qt::UserRole + i);
        }
    }
    if (changed.isEmpty()) {
        return;
    }
    rows_[row] = next;
    const auto index = createIndex(row, 0);
    emit dataChanged(index, index, changed);
}

} // namespace tandrel::ui
