#pragma once

#include <QtCore/QAbstractListModel>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tandrel::ui {

// A list of flat rows for QML, each a map from role name to value with a unique "key". A new list
// is applied as the smallest set of moves, inserts, removals and per-row changes, so a delegate
// whose row only changed values (a job's progress) is kept and only its bindings update.
class ViewListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    // `roles`: the role names the rows carry, "key" included.
    explicit ViewListModel(QList<QByteArray> roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(const QList<QVariantMap>& rows);

signals:
    void countChanged();

private:
    void replaceAll(const QList<QVariantMap>& rows);
    void changeRow(int row, const QVariantMap& next);

    QList<QByteArray> roles_;
    QList<QVariantMap> rows_;
};

} // namespace tandrel::ui
