/*
 * Opens real file dialogs through QtPickerSystem and the QR image picker, then reads and operates
 * their child widgets to check labels, file lists, picks and cancelling. The pickers answer
 * through callbacks, so each test lets the event loop turn until a dialog, a listing or an answer
 * has appeared. In the fixture, present() shows the app window, runs the opening call and hands
 * back the visible dialog, which the test then inspects, accepts or rejects. The fixture's
 * destructor removes the dialogs a test leaves open, because openDialog() searches the whole
 * application and would otherwise find them in a later test.
 */
#include "support/QtApplication.h"

#include "desktop/services/AppFileDialog.h"
#include "desktop/services/DesktopQrPlatform.h"
#include "desktop/services/QtPickerSystem.h"
#include "support/QStringPrinting.h"
#include "support/TemporaryHome.h"
#include "ui/kit/Formatting.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace tandrel::ios::testing {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until `done` holds, at most a few thousand turns and a few seconds.
bool processUntil(const std::function<bool()>& done) {
    // Two limits apply, 5,000 turns or 10,000 ms, whichever is reached first. The condition is
    // tested before events are processed, so one that already holds returns true without a turn of
    // the loop.
    const QDeadlineTimer deadline(10'000);
    for (int turn = 0; turn < 5'000 && !deadline.hasExpired(); ++turn) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A last look, because the events of the final turn may have made the condition true after the
    // loop's own test.
    return done();
}

// Finds the first visible QFileDialog among the application's top-level widgets, or returns
// nullptr. The visibility test matters: a rejected dialog can stay in that list, hidden, until it
// is deleted. The caller only borrows the pointer.
QFileDialog* openDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Every text of the dialog a user can read: labels, buttons, tool tips, column titles, the
// entries of its combo boxes.
std::vector<QString> visibleTexts(QFileDialog& dialog) {
    // findChildren() searches the whole widget tree and does not ask whether a widget is showing,
    // so texts of a view that is currently switched off are collected too.
    std::vector<QString> texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        texts.push_back(label->text());
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        texts.push_back(button->text());
        texts.push_back(button->toolTip());
    }
    for (const QComboBox* box : dialog.findChildren<QComboBox*>()) {
        for (int i = 0; i < box->count(); ++i) {
            texts.push_back(box->itemText(i));
        }
    }
    for (const QHeaderView* header : dialog.findChildren<QHeaderView*>()) {
        for (int section = 0; section < header->count(); ++section) {
            // Column titles are not widgets; they have to be asked of the header's model, in the
            // header's own orientation.
            texts.push_back(header->model()->headerData(section, header->orientation()).toString());
        }
    }
    return texts;
}

// Depends on Qt's own widget dialog, which names its button box "buttonBox". A native platform
// dialog would not have this child, and the lookup would return null.
QString acceptText(QFileDialog& dialog) {
    return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open)->text();
}

// Holds what a picker test needs: a temporary home, the application, an app window and the picker
// system. A test opens its dialogs with present() and need not delete them.
class QtPickerSystemTest : public ::testing::Test {
protected:
    QtPickerSystemTest() { window.resize(400, 300); }
    ~QtPickerSystemTest() override {
        // The destructor body runs before the members are destroyed, so the window and the picker
        // system still exist while the dialogs close. topLevelWidgets() returns a list of its own,
        // so deleting a dialog does not disturb the loop.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(widget) != nullptr) {
                widget->close();
                delete widget;
            }
        }
    }

    // Presents the picker and waits until its dialog is on screen with the directory listed.
    QFileDialog& present(const std::function<void()>& open) {
        // The window has to come first: without a visible one, canPresent() is false.
        window.show();
        open();
        QFileDialog* dialog = nullptr;
        // The condition also stores the dialog it found, so the pointer is set exactly when the
        // wait succeeds. Only visibility is awaited here; the file system model fills in the
        // background, so tests that read rows wait for rowCount() themselves.
        EXPECT_TRUE(processUntil([&] { return (dialog = openDialog()) != nullptr; }));
        if (dialog == nullptr) {
            // There is no dialog to return a reference to, so the test is ended here rather than
            // continued after the failed expectation.
            throw std::runtime_error("no file dialog came up");
        }
        return *dialog;
    }

    tandrel::testing::TemporaryHome home;
    // Must stay above the window: members are initialised in declaration order, and a QWidget may
    // not be built before the application exists.
    QCoreApplication& application = qtApplication();
    QWidget window;
    QtPickerSystem system;
};

// Opens each kind of picker in turn, checks three labels against their exact Turkish text, then
// checks that no known English text is left anywhere in the dialog.
TEST_F(QtPickerSystemTest, everyDialogSpeaksTurkishUnderTheCLocale) {
    ASSERT_NE(QLocale::system().language(), QLocale::Turkish) << "the labels must not come from the locale";
    struct Row {
        const char* name;
        std::function<void(QtPickerSystem&)> open;
        // The expected label of the accept button with its "&", which marks the keyboard shortcut
        // letter. Folders are chosen ("&Seç"), everything else is opened ("&Aç").
        const char* accept;
    };
    // Created outside the table because the last row's function captures it by reference and calls
    // it later, in the loop.
    auto qrPicker = std::make_shared<FileDialogImagePicker>();
    const std::vector<Row> rows{
        {"files",
         [](QtPickerSystem& s) {
             s.pickDocuments({false, true, std::nullopt}, [](auto) {});
         },
         "&Aç"},
        {"folders",
         [](QtPickerSystem& s) {
             s.pickDocuments({true, true, std::nullopt}, [](auto) {});
         },
         "&Seç"},
        {"browser",
         [&](QtPickerSystem& s) {
             s.pickDocuments({false, false, home.root().string()}, [](auto) {});
         },
         "&Aç"},
        {"media", [](QtPickerSystem& s) { s.pickMedia(std::nullopt, [](auto) {}); }, "&Aç"},
        {"qr picture", [&](QtPickerSystem&) { qrPicker->present([](auto) {}); }, "&Aç"},
    };
    // Qt's English for what its dialog shows; none of it may reach the screen.
    const std::set<QString> english{"Look in:",
                                    "File name:",
                                    "Files of type:",
                                    "Directory:",
                                    "&Open",
                                    "Open",
                                    "&Cancel",
                                    "Cancel",
                                    "&Choose",
                                    "Choose",
                                    "Back",
                                    "Forward",
                                    "Parent Directory",
                                    "Create New Folder",
                                    "List View",
                                    "Detail View",
                                    "Name",
                                    "Size",
                                    "Type",
                                    "Date Modified",
                                    "All Files (*)",
                                    "Kind",
                                    "Computer",
                                    "Recent Places"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFileDialog& dialog = present([&] { row.open(system); });
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("Arama konumu:"));
        EXPECT_EQ(acceptText(dialog), QString::fromUtf8(row.accept));
        EXPECT_EQ(
            dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Cancel)->text(),
            QStringLiteral("İptal"));
        // Whole texts are compared, not parts of them. That is why the set lists some words twice:
        // "&Open" would match a button's text, "Open" a tool tip without the shortcut mark.
        for (const QString& text : visibleTexts(dialog)) {
            EXPECT_FALSE(english.contains(text)) << text.toStdString();
        }
        dialog.reject();
        // The dialog must be gone from the screen before the next row, or present() would find
        // this one instead of the one it has just opened.
        processUntil([] { return openDialog() == nullptr; });
    }
}

// Creates three folders, selects two and accepts, so the answer must hold the selected ones and
// not the whole listing.
TEST_F(QtPickerSystemTest, severalFoldersComeBackFromOnePick) {
    const fs::path root = home.root() / "Seçim";
    for (const char* name : {"Tatil", "İş", "Okul"}) {
        fs::create_directories(root / name);
    }
    // Optional, so that "no answer yet" differs from an answer with an empty list.
    std::optional<std::vector<QUrl>> picked;
    QFileDialog& dialog = present([&] {
        system.pickDocuments({true, true, root.string()}, [&](std::vector<QUrl> urls) { picked = std::move(urls); });
    });
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    // The view shows a proxy model over the file system model. Paths are looked up in the source
    // model, and the resulting index must be mapped to the proxy before the view's selection can
    // use it.
    QAbstractProxyModel* shown = dialog.proxyModel();
    auto* files = qobject_cast<QFileSystemModel*>(shown->sourceModel());
    const QModelIndex folder = files->index(QString::fromStdString(root.string()));
    // QFileSystemModel reads directories in the background, so the three rows appear some turns
    // after the dialog does.
    ASSERT_TRUE(processUntil([&] { return files->rowCount(folder) == 3; }));

    const QString tatil = QString::fromStdString((root / "Tatil").string());
    const QString is = QString::fromStdString((root / "İş").string());
    // Picked as a user does: a click, then a click with Ctrl held.
    list->selectionModel()->select(shown->mapFromSource(files->index(tatil)),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Select without Clear adds this row to the selection; with ClearAndSelect, as above, the
    // first folder would be dropped.
    list->selectionModel()->select(shown->mapFromSource(files->index(is)),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QPushButton* accept =
        dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Open);
    // click() does nothing on a disabled button, so without this check a refused selection would
    // show up only as a timeout below.
    ASSERT_TRUE(accept->isEnabled());
    accept->click();

    ASSERT_TRUE(processUntil([&] { return picked.has_value(); }));
    // Compared as sets, because the order of the picked folders is not part of what is tested.
    const std::set<QUrl> urls(picked->begin(), picked->end());
    EXPECT_EQ(urls, (std::set<QUrl>{QUrl::fromLocalFile(tatil), QUrl::fromLocalFile(is)}));
}

TEST_F(QtPickerSystemTest, theFileListShowsSizesDatesAndFoldersInTurkish) {
    const fs::path root = home.root() / "Liste";
    fs::create_directories(root / "Tatil");
    std::ofstream(root / "rapor.pdf") << std::string(1500, 'x');
    QFileDialog& dialog = present([&] { system.pickDocuments({false, false, root.string()}, [](auto) {}); });
    QAbstractProxyModel* shown = dialog.proxyModel();
    auto* files = qobject_cast<QFileSystemModel*>(shown->sourceModel());
    const QModelIndex listed = files->index(QString::fromStdString(root.string()));
    ASSERT_TRUE(processUntil([&] { return files->rowCount(listed) == 2; }));

    // Maps the path to its row in the proxy, then steps to the wanted column of that row: 1 is
    // size, 2 is type and 3 is the date. Reading through the proxy matters, since the test is
    // about the texts the view shows.
    const auto cell = [&](const fs::path& path, int column) {
        const QModelIndex row = shown->mapFromSource(files->index(QString::fromStdString(path.string())));
        return row.siblingAtColumn(column).data().toString();
    };
    EXPECT_EQ(cell(root / "Tatil", 2), QStringLiteral("Klasör"));
    EXPECT_EQ(cell(root / "Tatil", 1), QString());
    // The file was written with 1500 bytes, shown as 1,5 KB with the Turkish decimal comma.
    EXPECT_EQ(cell(root / "rapor.pdf", 1), QStringLiteral("1,5 KB"));
    // The expected date comes from the file's own modification time, so the check does not depend
    // on when the test runs.
    const auto modified = QFileInfo(QString::fromStdString((root / "rapor.pdf").string())).lastModified();
    EXPECT_EQ(cell(root / "rapor.pdf", 3), QString::fromStdString(ui::formatFinishedAt(modified.toMSecsSinceEpoch())));
    // For the folder only the shape is checked: day, month and four-digit year with dots, then
    // hours and minutes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"))
                    .match(cell(root / "Tatil", 3))
                    .hasMatch());
}

TEST_F(QtPickerSystemTest, theFileListNamesFileTypesInTurkishUnderTheCLocale) {
    // Nothing but the app itself may make the types Turkish: neither LANG nor a Turkish default
    // locale, which Qt's own descriptions would follow.
    const QLocale appDefault;
    QLocale::setDefault(QLocale::c());
    // The default locale belongs to the whole process. The guard puts it back even when a failed
    // ASSERT leaves the test early, so later tests are not affected.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(appDefault); });
    ASSERT_NE(QLocale::system().language(), QLocale::Turkish) << "the types must not come from the locale";
    ASSERT_NE(QLocale().language(), QLocale::Turkish) << "the types must not come from the default locale";
    struct Row {
        const char* name;
        const char* type;
    };
    // Every file holds just "x", so the expected types can only follow from the names: "resim.png"
    // counts as a PNG picture without being one, and "veri", which has no suffix, is unknown.
    const std::vector<Row> rows{
        {"rapor.pdf", "PDF belgesi"},
        {"not.txt", "düz metin belgesi"},
        {"resim.png", "PNG görüntüsü"},
        {"veri", "bilinmeyen"},
    };
    const fs::path root = home.root() / "Türler";
    fs::create_directories(root);
    for (const Row& row : rows) {
        // The temporary stream closes at the end of the statement, so each file is complete before
        // the dialog lists the directory.
        std::ofstream(root / row.name) << "x";
    }
    QFileDialog& dialog = present([&] { system.pickDocuments({false, false, root.string()}, [](auto) {}); });
    QAbstractProxyModel* shown = dialog.proxyModel();
    auto* files = qobject_cast<QFileSystemModel*>(shown->sourceModel());
    const QModelIndex listed = files->index(QString::fromStdString(root.string()));
    ASSERT_TRUE(processUntil([&] { return files->rowCount(listed) == int(rows.size()); }));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QModelIndex file = shown->mapFromSource(files->index(QString::fromStdString((root / row.name).string())));
        EXPECT_EQ(file.siblingAtColumn(2).data().toString(), QString::fromUtf8(row.type));
    }
    // Each type shows whole, and the list at the dialog's first size shows all four columns.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    const QHeaderView* header = tree->header();
    // The widest cell of a column, which the view offers through its base class.
    const QAbstractItemView* details = tree;
    // Waits, because the type column may reach its width only some turns after the rows arrive.
    EXPECT_TRUE(processUntil([&] { return header->sectionSize(2) >= details->sizeHintForColumn(2); }))
        << header->sectionSize(2) << " for types " << details->sizeHintForColumn(2) << " wide";
    // The last column stretches over whatever room is left; it needs only its widest cell.
    const int last = header->count() - 1;
    // Adds up the width the list needs. With four columns, last is 3: the sum starts with what
    // column 3 needs, its title or its widest cell, and the loop adds the actual widths of columns
    // 0 to 2.
    int columns = std::max(header->sectionSizeHint(last), details->sizeHintForColumn(last));
    for (int column = 0; column < last; ++column) {
        columns += header->sectionSize(column);
    }
    // If the sum were greater than the viewport, part of a column would lie outside the visible
    // list.
    EXPECT_LE(columns, details->viewport()->width());
}

// Cancels a document picker and then a media picker, both writing to one list. An answer from the
// first would therefore show up in front of "no media" and fail the comparison.
TEST_F(QtPickerSystemTest, aCancelledPickerAnswersAsItsCallerExpects) {
    std::vector<std::string> answers;
    QFileDialog& documents = present([&] {
        system.pickDocuments({false, true, std::nullopt}, [&](auto) { answers.push_back("documents"); });
    });
    documents.reject();
    QFileDialog& media = present([&] {
        system.pickMedia(std::nullopt,
                         [&](std::vector<QUrl> urls) { answers.push_back(urls.empty() ? "no media" : "media"); });
    });
    media.reject();
    // The result of the wait is not needed: after a timeout the list is still empty and the
    // comparison below fails.
    processUntil([&] { return !answers.empty(); });
    // Documents: no answer at all. Media: an empty list, as the photo picker gives on cancel.
    EXPECT_EQ(answers, std::vector<std::string>{"no media"});
}

TEST_F(QtPickerSystemTest, nothingIsPresentedWithoutAWindowOrOverAnOpenDialog) {
    // The fixture builds its window without showing it, so at this point there is nothing to
    // present over.
    EXPECT_FALSE(system.canPresent());
    window.show();
    ASSERT_TRUE(processUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(system.canPresent());
    const fs::path pictures = home.root() / "Resimler";
    fs::create_directories(pictures);
    QFileDialog& media = present([&] { system.pickMedia(pictures.string(), [](auto) {}); });
    EXPECT_EQ(media.directory().absolutePath(), QString::fromStdString(pictures.string()));
    // The same window is still visible; what changes the answer from true to false is the open
    // media dialog.
    EXPECT_FALSE(system.canPresent());
}

// Closing the app's window while a picker is open closes the picker too, as cancelled, so that no
// window is left to keep the app from leaving.
TEST(AppFileDialog, ClosingTheWindowClosesAnOpenPicker) {
    tandrel::testing::TemporaryHome home;
    // Called for its effect: the application has to exist before the QQuickWindow below is built.
    qtApplication();
    QQuickWindow window;
    window.resize(360, 560);
    window.show();
    // Set up before any picker is open, so it has to reach dialogs that appear later.
    closeDialogsWith(window);
    QtPickerSystem pickers;
    bool picked = false;
    pickers.pickDocuments({false, true, std::nullopt}, [&picked](std::vector<QUrl>) { picked = true; });
    ASSERT_TRUE(processUntil([] { return openDialog() != nullptr; }));

    // The app leaves when its last window has closed (Qt tells only inside its main loop).
    window.close();
    EXPECT_TRUE(processUntil([] {
        // The windows are checked at QWindow level, which covers both the Quick window and the
        // window behind the widget dialog. One list thus shows whether anything is still on
        // screen.
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::none_of(windows.begin(), windows.end(), [](const QWindow* each) { return each->isVisible(); });
    }));
    EXPECT_EQ(openDialog(), nullptr);
    // Closing counts as a cancel, and a cancelled document picker does not call back.
    EXPECT_FALSE(picked);
}

} // namespace
} // namespace tandrel::ios::testing
