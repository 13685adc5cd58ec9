// Renders the UI kit for review: the gallery of every component, the gallery with its dialog
// open, and each picker's file dialog, as PNG files in the directory given. Not a test: run it
// under Xvfb with the real renderer and look at the pictures.
//   xvfb-run -a env QT_QUICK_BACKEND=rhi build/tests/tandrel_kit_gallery /tmp/kit-shots

#include "desktop/shell/DesktopApplication.h"
#include "desktop/services/DesktopQrPlatform.h"
#include "desktop/services/QtPickerSystem.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <utility>

Q_IMPORT_QML_PLUGIN(Tandrel_UiPlugin)

namespace {

using namespace tandrel::ios;

// Runs the event loop for a while, so that the window has drawn what it shows.
void settle(int milliseconds = 300) {
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

bool save(const QImage& image, const QDir& out, const char* name) {
    const QString path = out.filePath(QString::fromLatin1(name));
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not render %s\n", name);
        return false;
    }
    std::printf("%s\n", path.toUtf8().constData());
    return true;
}

QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

bool shootDialog(const std::function<void()>& open, const QDir& out, const char* name) {
    open();
    settle(600);
    QFileDialog* dialog = openDialog();
    if (dialog == nullptr) {
        std::fprintf(stderr, "no dialog for %s\n", name);
        return false;
    }
    const bool saved = save(dialog->grab().toImage(), out, name);
    dialog->reject();
    settle(100);
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    int qtArgc = 1;
    auto application = makeDesktopApplication(qtArgc, argv);

    // Something to see in the dialogs: a few folders and files with Turkish names.
    QTemporaryDir samples;
    for (const char* folder : {"Tatil", "İş belgeleri", "Okul"}) {
        QDir(samples.path()).mkpath(QString::fromUtf8(folder));
    }
    for (const char* file : {"rapor.pdf", "fotoğraf.jpg", "çekim.mp4", "notlar.txt"}) {
        QFile sample(QDir(samples.path()).filePath(QString::fromUtf8(file)));
        sample.open(QIODevice::WriteOnly);
        sample.write("Tandrel");
    }
    QDir::setCurrent(samples.path());

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral(":/qt/qml"));
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(TANDREL_KIT_GALLERY_QML)));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "the gallery did not load\n");
        return 1;
    }
    view.show();
    settle();
    bool ok = save(view.grabWindow(), out, "gallery.png");

    for (const auto& [property, name] :
         {std::pair{"dialog", "gallery-dialog.png"}, std::pair{"textDialog", "gallery-text-dialog.png"}}) {
        auto* dialog = view.rootObject()->property(property).value<QObject*>();
        QMetaObject::invokeMethod(dialog, "open");
        settle();
        ok = save(view.grabWindow(), out, name) && ok;
        QMetaObject::invokeMethod(dialog, "close");
        settle(100);
    }

    QtPickerSystem pickers;
    const std::string folder = samples.path().toStdString();
    ok = shootDialog([&] { pickers.pickDocuments({false, true, folder}, [](auto) {}); }, out, "picker-files.png") && ok;
    ok = shootDialog(
             [&] {
                 pickers.pickDocuments({true, true, folder}, [](auto) {});
             },
             out, "picker-folders.png") &&
         ok;
    ok = shootDialog([&] { pickers.pickMedia(folder, [](auto) {}); }, out, "picker-media.png") && ok;
    FileDialogImagePicker qrPicker;
    ok = shootDialog([&] { qrPicker.present([](auto) {}); }, out, "picker-qr-picture.png") && ok;
    return ok ? 0 : 1;
}
