#include "desktop/services/AppFileDialog.h"

#include "ui/kit/Formatting.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMimeDatabase>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTreeView>
#include <QXmlStreamReader>

#include <algorithm>

namespace tandrel::ios {

namespace {

// The columns of Qt's file list.
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kModifiedColumn = 3;
// Wide enough for the file list's columns with a long Turkish type in the details view.
constexpr int kDefaultWidth = 760;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The Turkish description of a MIME type from shared-mime-info's own file for it, which Qt reads
// only in the default locale's language; empty when there is none.
QString turkishComment(const QString& mimeName) {
    QFile file(
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime/%1.xml").arg(mimeName)));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("comment") &&
            xml.attributes().value(QLatin1String("xml:lang")) == QLatin1String("tr")) {
            return xml.readElementText();
        }
    }
    return {};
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
            return files->isDir(source) ? QStringLiteral("Klasör") : typeOf(files->fileInfo(source));
        case kModifiedColumn: {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? fromUtf8(ui::formatFinishedAt(modified.toMSecsSinceEpoch())) : QString();
        }
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }

private:
    // By the name alone: the list is drawn on the main thread, which reads no file's content.
    QString typeOf(const QFileInfo& file) const {
        const QMimeType type = mimes_.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
        auto found = comments_.constFind(type.name());
        if (found == comments_.constEnd()) {
            QString comment = turkishComment(type.name());
            found = comments_.insert(type.name(), comment.isEmpty() ? type.comment() : comment);
        }
        return *found;
    }

    QMimeDatabase mimes_;
    // Per MIME type, as each is first shown.
    mutable QHash<QString, QString> comments_;
};

} // namespace

QFileDialog* newAppFileDialog() {
    auto* dialog = new QFileDialog();
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new TurkishFileList(dialog));
    // Room for the Turkish types and dates, which are longer than the columns Qt sizes for its own,
    // and a list wide enough to show all four columns.
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView")); details != nullptr) {
        details->header()->setSectionResizeMode(kTypeColumn, QHeaderView::ResizeToContents);
        details->header()->setSectionResizeMode(kModifiedColumn, QHeaderView::ResizeToContents);
    }
    const QSize natural = dialog->sizeHint();
    dialog->resize(std::max(natural.width(), kDefaultWidth), natural.height());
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
