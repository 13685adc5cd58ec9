/*
 * Checks how GeneralTransferApp turns published snapshots into screen data, and control taps into
 * action calls. A state is published, a queued hop applies it, and the tests then read the app's
 * properties and list models or count the signals they sent. In the other direction, taps run
 * against a recorder that notes calls as text. A published state is visible only once the posted
 * events have been delivered, so most tests go through show(), which does both steps.
 */
#include "GeneralStates.h"
#include "RecordingGeneralActions.h"
#include "support/GuiApp.h"

#include "ui/general/GeneralTransferApp.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <tuple>
#include <type_traits>

namespace tandrel::ui {
namespace {

using namespace test::general;
using test::RecordingGeneralActions;

// Counts a signal's emissions; `last` keeps the first argument of the latest one.
struct Count {
    int size = 0;
    QModelIndex last;

    // The connection holds `this`, so a Count must stay in place and alive for as long as the
    // sender can emit the signal. Counting begins at construction, which lets a test do its setup
    // first and count only what follows.
    template <class Sender, class Signal> Count(Sender* sender, Signal signal) {
        QObject::connect(sender, signal, sender, [this](auto&&... args) {
            ++size;
            // Signals without arguments skip remember(), which needs a first argument to compile.
            if constexpr (sizeof...(args) > 0) {
                remember(args...);
            }
        });
    }
    template <class First, class... Rest> void remember(const First& first, const Rest&...) {
        // The type is tested at compile time, so one struct fits signals with different arguments.
        // Unless the first argument is a QModelIndex, `last` stays an invalid index.
        if constexpr (std::is_same_v<First, QModelIndex>) {
            last = first;
        }
    }
    bool isEmpty() const { return size == 0; }
};

class GeneralTransferAppTest : public ::testing::Test {
protected:
    GeneralTransferAppTest() { test::guiApp(); }

    // Publishes and runs the one queued hop.
    void show(GeneralTransferState state) {
        app.publish(std::move(state));
        // Delivers only the queued calls meant for the app, without running an event loop. When it
        // returns, the state has been applied and can be checked at once.
        QCoreApplication::sendPostedEvents(&app, QEvent::MetaCall);
    }

    // Reads the first custom role of each row in order. For a model built with {"key", "value"}
    // that is the key, and the value sits at Qt::UserRole + 1.
    QStringList keys(ViewListModel& model) {
        QStringList list;
        for (int i = 0; i < model.rowCount(); ++i) {
            list.push_back(model.data(model.index(i), Qt::UserRole).toString());
        }
        return list;
    }

    // Declared before the app, which is built with a reference to it. Members are destroyed in
    // reverse order, so the recorder also outlives the app.
    RecordingGeneralActions actions;
    GeneralTransferApp app{actions};
};

// Publishes 500 states from a second thread and expects a single homeChanged. The last loop index
// is 499, which is odd, so the surviving state has the name "Ad 499" and receiving set to false;
// any other pair would mean an older snapshot won.
TEST_F(GeneralTransferAppTest, ManySnapshotsFromAnotherThreadArriveAsTheLatestInOneHop) {
    Count home(&app, &GeneralTransferApp::homeChanged);
    std::thread producer([this] {
        for (int i = 0; i < 500; ++i) {
            auto state = readyState();
            state.receiving = i % 2 == 0;
            state.name = "Ad " + std::to_string(i);
            app.publish(std::move(state));
        }
    });
    // Joining first makes the counts certain: all 500 states are in before anything is delivered.
    // The signal count is still zero here because publishing must not touch the screen from the
    // producer's thread.
    producer.join();
    EXPECT_TRUE(home.isEmpty());
    QCoreApplication::sendPostedEvents(&app, QEvent::MetaCall);
    EXPECT_EQ(home.size, 1);
    EXPECT_EQ(app.screen().toMap().value("name").toString(), QStringLiteral("Ad 499"));
    EXPECT_EQ(app.home().toMap().value("receiving").toBool(), false);
    // Nothing else was queued.
    QCoreApplication::sendPostedEvents(&app, QEvent::MetaCall);
    EXPECT_EQ(home.size, 1);
}

// A running job's progress step is one dataChanged on its head, naming the roles that moved; the
// ended job of 10,000 items beside it keeps the very rows it had, made once.
TEST_F(GeneralTransferAppTest, AProgressStepChangesOnlyThatJobsHead) {
    // Stays a local copy, since show() takes its state by value. The test edits this copy later
    // and publishes it again.
    auto state = cannedState("manyItems");
    show(state);
    auto& rows = *app.pageRows();
    const auto many = state.jobs[1].job.id();
    // The address is kept to prove identity: equal content would not show whether the 10,000 rows
    // had been rebuilt, but an unchanged pointer does.
    const auto* items = rows.itemsOf(many);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->size(), 10'000U);
    ASSERT_EQ(rows.rowCount(), 1 + 1 + 1 + 10'000 + 1);
    // The counters are connected after the first show(), so the inserts that filled the model are
    // not counted.
    Count inserted(&rows, &QAbstractItemModel::rowsInserted);
    Count removed(&rows, &QAbstractItemModel::rowsRemoved);
    Count moved(&rows, &QAbstractItemModel::rowsMoved);
    Count reset(&rows, &QAbstractItemModel::modelReset);
    std::vector<std::tuple<int, int, QList<int>>> changed;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
                         changed.emplace_back(top.row(), bottom.row(), roles);
                     });
    Count home(&app, &GeneralTransferApp::homeChanged);

    // Bytes go from 1,500,000 to 2,000,000 while the finished items stay at 1, so only the
    // fraction and the amount text should differ.
    state.jobs[0].job =
        state.jobs[0].job.transition(transfer::TransferJobEvent::Progress{transfer::TransferProgress(2'000'000, 1)});
    show(state);

    EXPECT_EQ(inserted.size + removed.size + moved.size + reset.size, 0);
    EXPECT_TRUE(home.isEmpty());
    const int head = rows.headRow("job-send");
    ASSERT_EQ(changed.size(), 1U);
    // The tuple compares the role list in order, so FRACTION has to come before AMOUNT. Top and
    // bottom are the same row, which shows that the signal covered the head alone.
    EXPECT_EQ(changed[0], std::make_tuple(head, head, QList<int>{JobRowsModel::FRACTION, JobRowsModel::AMOUNT}));
    EXPECT_EQ(rows.data(rows.index(head), JobRowsModel::AMOUNT).toString(),
              QStringLiteral("2,0 MB / 3,0 MB · 1/2 öğe"));
    EXPECT_EQ(rows.itemsOf(many), items) << "the ended job's rows were made again";

    // The same snapshot again changes nothing at all.
    show(state);
    EXPECT_EQ(changed.size(), 1U);
}

// The updates run on one model, so each row of the table starts from the keys the row before it
// left behind. "reversed", for example, turns z, a, c into c, a, z. The reset counter spans them
// all: the right keys are not enough if the model reached them by a reset, which would make views
// drop their state.
TEST_F(GeneralTransferAppTest, ListModelsFollowInsertsRemovalsAndMoves) {
    ViewListModel model({"key", "value"});
    const auto rowsOf = [](const QStringList& keys, const QString& value = "v") {
        QList<QVariantMap> rows;
        for (const auto& key : keys) {
            rows.push_back({{"key", key}, {"value", value}});
        }
        return rows;
    };
    struct Row {
        const char* name;
        QStringList keys;
    };
    const std::vector<Row> rows = {
        {"from nothing", {"a", "b", "c"}},
        {"one removed in the middle", {"a", "c"}},
        {"one added at the front", {"z", "a", "c"}},
        {"reversed", {"c", "a", "z"}},
        {"mixed", {"q", "z", "c"}},
        {"emptied", {}},
    };
    Count reset(&model, &QAbstractItemModel::modelReset);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model.update(rowsOf(row.keys));
        EXPECT_EQ(keys(model), row.keys);
    }
    EXPECT_TRUE(reset.isEmpty());

    model.update(rowsOf({"a", "b"}));
    // Connected after the keys are back to a and b, so it sees value changes only. Going from "v"
    // to "w" gives one signal for each of the two rows, and repeating the same values adds none.
    Count changed(&model, &QAbstractItemModel::dataChanged);
    model.update(rowsOf({"a", "b"}, "w"));
    EXPECT_EQ(changed.size, 2);
    EXPECT_EQ(model.data(model.index(1), Qt::UserRole + 1).toString(), QStringLiteral("w"));
    model.update(rowsOf({"a", "b"}, "w"));
    EXPECT_EQ(changed.size, 2);
}

// Merges several canned states so that each control has something to act on: both prompts, the
// jobs, the peers and a text preview. One table then pairs each tap with the exact calls it may
// cause; an empty list means the tap must be ignored or handled inside the app.
TEST_F(GeneralTransferAppTest, EachControlMakesOneCall) {
    auto state = cannedState("both");
    state.jobs = cannedState("jobs").jobs;
    state.peers = cannedState("settings").peers;
    state.textPreview = cannedState("preview").textPreview;
    show(state);
    // The ids are fixed before the table because its lambdas and its expected texts both use them.
    const auto sendId = QString::fromStdString(state.jobs[0].job.id());
    const auto pausedId = QString::fromStdString(state.jobs[1].job.id());
    const auto receivedId = QString::fromStdString(state.jobs[2].job.id());
    struct Row {
        const char* name;
        std::function<void()> tap;
        std::vector<std::string> calls;
    };
    // No tap publishes a new state, so the prompts remain on screen and both answers can be tried
    // in turn with the same id. "02" repeated 32 times spells the key of the second peer, while 64
    // sevens match none and give no call. Text and addresses are expected with their spaces, since
    // they are passed on untrimmed.
    const std::vector<Row> rows = {
        {"close error", [&] { app.dismissError(); }, {"dismissError()"}},
        {"close notice", [&] { app.dismissNotice(); }, {"dismissNotice()"}},
        {"codes match", [&] { app.confirmIdentity(true); }, {"confirmIdentity(verify-1,true)"}},
        {"codes differ", [&] { app.confirmIdentity(false); }, {"confirmIdentity(verify-1,false)"}},
        {"accept", [&] { app.accept(); }, {"accept(receive:1)"}},
        {"reject", [&] { app.reject(); }, {"reject(receive:1)"}},
        {"preview close", [&] { app.dismissPreview(); }, {"dismissPreview()"}},
        {"preview copy", [&] { app.copyPreview(); }, {"copyPreview()"}},
        {"preview link", [&] { app.openPreviewLink(); }, {"openPreviewLink()"}},
        {"switch", [&] { app.setReceiving(false); }, {"receiving(false)"}},
        {"device", [&] { app.selectDevice("mdns:x"); }, {"selectDevice(mdns:x)"}},
        {"refresh", [&] { app.refresh(); }, {"refresh()"}},
        {"scan", [&] { app.scanQr(); }, {"scanQr()"}},
        {"show code", [&] { app.showQr(false); }, {"showQr(false)"}},
        {"older version", [&] { app.showQr(true); }, {"showQr(true)"}},
        {"files", [&] { app.choose(static_cast<int>(ContentChoice::FILES)); }, {"chooseContent(0)"}},
        {"folder", [&] { app.choose(static_cast<int>(ContentChoice::FOLDER)); }, {"chooseContent(1)"}},
        {"media", [&] { app.choose(static_cast<int>(ContentChoice::MEDIA)); }, {"chooseContent(2)"}},
        {"text opens the dialog only", [&] { app.choose(static_cast<int>(ContentChoice::TEXT)); }, {}},
        {"an unknown choice", [&] { app.choose(9); }, {}},
        {"continue", [&] { app.continueAvailable(); }, {"continueAvailable()"}},
        {"clear", [&] { app.clearSelection(); }, {"clearSelection()"}},
        {"remove", [&] { app.removeSelection("sel-1"); }, {"removeSelection(sel-1)"}},
        {"send", [&] { app.send(); }, {"send()"}},
        {"change folder", [&] { app.chooseDestination(); }, {"chooseDestination()"}},
        {"open folder", [&] { app.openDestination(); }, {"openDestination()"}},
        {"forget", [&] { app.forget(QStringLiteral("02").repeated(32)); }, {"forget(02020202)"}},
        {"forget an unknown peer", [&] { app.forget(QString(64, '7')); }, {}},
        {"pause a running job", [&] { app.jobPrimary(sendId); }, {"pause(" + sendId.toStdString() + ")"}},
        {"resume a paused job", [&] { app.jobPrimary(pausedId); }, {"resume(" + pausedId.toStdString() + ")"}},
        {"an ended job has no primary button", [&] { app.jobPrimary(receivedId); }, {}},
        {"cancel", [&] { app.cancel(sendId); }, {"cancel(" + sendId.toStdString() + ")"}},
        {"open an item", [&] { app.openItem(receivedId, "e0"); }, {"openItem(" + receivedId.toStdString() + ",e0)"}},
        {"save to the gallery",
         [&] { app.saveToGallery(receivedId, "e0"); },
         {"saveMediaToGallery(" + receivedId.toStdString() + ",e0)"}},
        {"add text", [&] { app.addText("  ", true); }, {"addText(  ,true)"}},
        {"connect untrimmed", [&] { app.connectTo(" 192.0.2.1:4242"); }, {"connect( 192.0.2.1:4242)"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clearing before each tap keeps the comparison exact, so an extra call fails the row that
        // caused it and not a later one.
        actions.calls.clear();
        row.tap();
        EXPECT_EQ(actions.calls, row.calls);
    }
    actions.calls.clear();
    // With the recorder's gallery flag off, the same tap that made a call in the table must make
    // none.
    actions.gallery = false;
    app.saveToGallery(receivedId, "e0");
    EXPECT_TRUE(actions.calls.empty());
}

// The answers take their ids from the prompts of the current state, and readyState() has none, so
// there is nothing to answer.
TEST_F(GeneralTransferAppTest, AnswersNeedAPromptOnScreen) {
    show(readyState());
    app.confirmIdentity(true);
    app.accept();
    app.reject();
    EXPECT_TRUE(actions.calls.empty());
}

// Each dialog is opened twice, once to confirm and once to dismiss, and has to close both times.
// The list at the end holds only the two confirmations, which shows that opening and dismissing
// stay inside the app.
TEST_F(GeneralTransferAppTest, EntryDialogsCloseOnConfirmAndOnDismiss) {
    show(readyState());
    app.choose(static_cast<int>(ContentChoice::TEXT));
    EXPECT_TRUE(app.textDialogOpen());
    app.addText("merhaba", false);
    EXPECT_FALSE(app.textDialogOpen());
    app.choose(static_cast<int>(ContentChoice::TEXT));
    app.closeTextDialog();
    EXPECT_FALSE(app.textDialogOpen());

    app.enterAddress();
    EXPECT_TRUE(app.addressDialogOpen());
    app.connectTo("x");
    EXPECT_FALSE(app.addressDialogOpen());
    app.enterAddress();
    app.closeAddressDialog();
    EXPECT_FALSE(app.addressDialogOpen());
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"addText(merhaba,false)", "connect(x)"}));
}

// Follows one edit through its life: it survives a snapshot with the same name, gives way to one
// with a new name, and is dropped when the tab is left. The steps build on each other, so their
// order matters.
TEST_F(GeneralTransferAppTest, EditedNameFollowsTheStateNameAndTheTab) {
    auto state = readyState();
    show(state);
    app.selectTab(static_cast<int>(GeneralTab::SETTINGS));
    EXPECT_EQ(app.editedName(), QStringLiteral("Çalışma Masası"));
    EXPECT_FALSE(app.settings().toMap().value("saveEnabled").toBool());

    // The trailing space makes the edit differ from the state's name and is later expected in the
    // saved value, so nothing trims it on the way.
    app.editName(QStringLiteral("İpek "));
    EXPECT_TRUE(app.settings().toMap().value("saveEnabled").toBool());
    show(state);
    EXPECT_EQ(app.editedName(), QStringLiteral("İpek ")) << "the same name keeps the edit";
    app.saveName();
    EXPECT_EQ(actions.calls, std::vector<std::string>{"saveName(İpek )"});

    state.name = "İpek";
    show(state);
    EXPECT_EQ(app.editedName(), QStringLiteral("İpek")) << "a new name replaces the edit";
    // The field now equals the state's name again, so there is nothing to save.
    EXPECT_FALSE(app.settings().toMap().value("saveEnabled").toBool());

    // An empty edit must not be taken for "no edit yet"; if it were, the next snapshot would fill
    // the field again while the user is typing.
    app.editName(QString());
    show(state);
    EXPECT_EQ(app.editedName(), QString()) << "an emptied field stays empty";

    app.selectTab(static_cast<int>(GeneralTab::HISTORY));
    app.selectTab(static_cast<int>(GeneralTab::SETTINGS));
    EXPECT_EQ(app.editedName(), QStringLiteral("İpek")) << "leaving the tab drops the edit";
}

TEST_F(GeneralTransferAppTest, TabsAndTheirTitles) {
    EXPECT_EQ(app.tabTitles(), (QStringList{"Gönder / Al", "Geçmiş", "Ayarlar"}));
    Count tab(&app, &GeneralTransferApp::tabChanged);
    // Tab 0 is already selected and 7 is outside the three tabs, so neither may send a signal. The
    // move to 1 then accounts for the single emission.
    app.selectTab(0);
    app.selectTab(7);
    EXPECT_TRUE(tab.isEmpty());
    app.selectTab(1);
    EXPECT_EQ(app.tab(), 1);
    EXPECT_EQ(tab.size, 1);
}

} // namespace
} // namespace tandrel::ui
