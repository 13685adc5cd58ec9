#include "desktop/services/AppFileDialog.h"

#include "ui/kit/Formatting.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QQuickWindow>
#include <QTreeView>

namespace tandrel::ios {

namespace {

// The columns of Qt's file list.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kModifiedColumn = 3;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Qt's file list writes sizes and dates in the system locale's language, and names folders from a
// catalogue entry its Turkish catalogue lacks; the app's own Turkish forms stand in their place.
class TurkishFileList final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case kSizeColumn:
            return files->isDir(source) ? QString() : fromUtf8(ui::formatBytes(files->size(source)));
        case kTypeColumn:
            return files->isDir(source) ? QStringLiteral("Klasör") : QIdentityProxyModel::data(index, role);
        case kModifiedColumn: {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? fromUtf8(ui::formatFinishedAt(modified.toMSecsSinceEpoch())) : QString();
        }
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

} // namespace

QFileDialog* newAppFileDialog() {
    auto* dialog = new QFileDialog();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new TurkishFileList(dialog));
    // Room for the Turkish dates, which are longer than the columns Qt sizes for its own.
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView")); details != nullptr) {
        details->header()->setSectionResizeMode(kModifiedColumn, QHeaderView::ResizeToContents);
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

void closeDialogsWith(QQuickWindow& window) {
    // Watches the window's close request; owned by the window.
    class Closer final : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Close) {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
                        dialog->reject();
                    }
                }
            }
            return QObject::eventFilter(watched, event);
        }
    };
    window.installEventFilter(new Closer(&window));
}

} // namespace tandrel::ios
