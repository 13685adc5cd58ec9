/*
 * Tests how JobRowsModel flattens job cards and their items into one list between a top and an end
 * row, and how JobItemRowsCache reuses the item rows of ended jobs. The model test feeds one model
 * a chain of card lists, each applied on top of the last, while a Mirror rebuilds the rows from
 * the signals alone. Comparing the mirror with the model after each step shows whether the signals
 * were complete and correctly placed. The cache test compares shared pointers, so it tells reused
 * rows from equal ones built again.
 */
#include "GeneralStates.h"
#include "support/GuiApp.h"

#include "ui/general/JobRowsModel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::ui {
namespace {

using namespace test::general;

// What a row shows, in one string: its kind, key, whether it closes its card and its texts.
QString describe(const JobRowsModel& model, int row) {
    // A change in a role that is not listed below leaves this string as it was, so the Mirror
    // comparison cannot notice it.
    const auto index = model.index(row);
    QStringList parts;
    for (const int role : {JobRowsModel::KIND, JobRowsModel::KEY, JobRowsModel::LAST, JobRowsModel::AMOUNT,
                           JobRowsModel::ENTRY_ID, JobRowsModel::PATH, JobRowsModel::STATUS_TEXT}) {
        parts.push_back(model.data(index, role).toString());
    }
    return parts.join('|');
}

QStringList contents(const JobRowsModel& model) {
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        rows.push_back(describe(model, i));
    }
    return rows;
}

// A copy of the rows kept up to date by the model's signals alone, as a view keeps its delegates:
// it matches the model only if every change was signalled, and signalled right.
struct Mirror {
    QStringList rows;
    int changedRows = 0;
    int resets = 0;

    // The lambdas hold this and the model, and the connections have no context object to end them.
    // A Mirror must therefore stay at its address and outlive every signal of the model; the test
    // declares it after the model and sends no update once it is gone.
    explicit Mirror(JobRowsModel& model) : rows(contents(model)) {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
            // The signal comes after the model has its new rows, so describe() can read them at
            // their final indexes. Going upwards keeps each insert position valid.
            for (int i = first; i <= last; ++i) {
                rows.insert(i, describe(model, i));
            }
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [&](const QModelIndex&, int first, int last) { rows.remove(first, last - first + 1); });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [&](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                             const auto block = rows.mid(first, last - first + 1);
                             rows.remove(first, block.size());
                             // Qt gives the destination as an index from before the move, so a
                             // move down has to subtract the block just taken out. With rows 1 to
                             // 2 moving to 5, the block of 2 is removed first and goes back in at
                             // 5 - 2 = 3; a move up uses the index as it is.
                             const int at = to > first ? to - static_cast<int>(block.size()) : to;
                             for (int i = 0; i < block.size(); ++i) {
                                 rows.insert(at + i, block[i]);
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& top, const QModelIndex& bottom, const QList<int>&) {
                             for (int i = top.row(); i <= bottom.row(); ++i) {
                                 rows[i] = describe(model, i);
                                 // Counts rows, not signals: one signal over three rows adds 3,
                                 // and a row signalled twice counts twice.
                                 ++changedRows;
                             }
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] {
            rows = contents(model);
            ++resets;
        });
    }
};

using Rows = std::shared_ptr<const std::vector<JobItemRowView>>;

// Entry ids restart at e0 in each list, so items of different cards share ids and differ by their
// card's key. Each call returns a new shared list, even for equal contents.
Rows itemRows(const std::string& prefix, int count, const std::string& status = "Doğrulandı") {
    std::vector<JobItemRowView> rows;
    for (int i = 0; i < count; ++i) {
        JobItemRowView row;
        row.entryId = "e" + std::to_string(i);
        row.path = prefix + "/" + std::to_string(i);
        row.statusText = status;
        rows.push_back(row);
    }
    return std::make_shared<const std::vector<JobItemRowView>>(std::move(rows));
}

// Null items stand for a job without item rows, whose card row then closes the card itself.
JobCardRows card(const std::string& key, Rows items = nullptr, const std::string& amount = "0 B") {
    JobCardView head;
    head.jobId = key;
    head.amount = amount;
    return {head, std::move(items)};
}

// Lists of cards applied one after another: after each the model shows exactly the new list, the
// signals told a view all of it, and none of it took a reset.
TEST(JobRowsModelTest, EachListIsAppliedAsTheChangesItMakes) {
    test::guiApp();
    const auto a = itemRows("a", 3);
    const auto b = itemRows("b", 2);
    // The shared rows are const, so the list is copied before row 1 changes. Length, ids and paths
    // stay equal to those of a, which leaves the status text of e1 as the sole difference.
    const auto aFailed = [] {
        auto rows = *itemRows("a", 3);
        rows[1].statusText = "Başarısız";
        return std::make_shared<const std::vector<JobItemRowView>>(std::move(rows));
    }();
    struct Step {
        const char* name;
        std::vector<JobCardRows> cards;
        // The flat rows as kind:key[:entry], "!" on a row that closes its card.
        QStringList expected;
        // Rows the step signals as changed.
        int changedRows;
    };
    // Order matters, as each step starts from the rows the one before it left. When the job ends
    // with its items, the 1 is card:r, which no longer closes its card. When r grows from 1 item
    // to 4, e0 also stops being last, yet 0 rows count as changed: its row has to come by removal
    // and insertion.
    const std::vector<Step> steps = {
        {"from nothing",
         {card("a", a), card("r")},
         {"top", "card:a", "item:a:e0", "item:a:e1", "item:a:e2!", "card:r!", "end"},
         0},
        {"a running job moves on",
         {card("a", a), card("r", nullptr, "5 B")},
         {"top", "card:a", "item:a:e0", "item:a:e1", "item:a:e2!", "card:r!", "end"},
         1},
        {"a card added in front",
         {card("b", b), card("a", a), card("r", nullptr, "5 B")},
         {"top", "card:b", "item:b:e0", "item:b:e1!", "card:a", "item:a:e0", "item:a:e1", "item:a:e2!", "card:r!",
          "end"},
         0},
        {"the running job ends with its items",
         {card("b", b), card("a", a), card("r", itemRows("r", 1), "5 B")},
         {"top", "card:b", "item:b:e0", "item:b:e1!", "card:a", "item:a:e0", "item:a:e1", "item:a:e2!", "card:r",
          "item:r:e0!", "end"},
         1},
        {"reversed",
         {card("r", itemRows("r", 1), "5 B"), card("a", a), card("b", b)},
         {"top", "card:r", "item:r:e0!", "card:a", "item:a:e0", "item:a:e1", "item:a:e2!", "card:b", "item:b:e0",
          "item:b:e1!", "end"},
         0},
        {"one item of the same length changes",
         {card("r", itemRows("r", 1), "5 B"), card("a", aFailed), card("b", b)},
         {"top", "card:r", "item:r:e0!", "card:a", "item:a:e0", "item:a:e1", "item:a:e2!", "card:b", "item:b:e0",
          "item:b:e1!", "end"},
         1},
        {"one removed in the middle",
         {card("r", itemRows("r", 1), "5 B"), card("b", b)},
         {"top", "card:r", "item:r:e0!", "card:b", "item:b:e0", "item:b:e1!", "end"},
         0},
        {"items of another length",
         {card("r", itemRows("r", 4), "5 B"), card("b", b)},
         {"top", "card:r", "item:r:e0", "item:r:e1", "item:r:e2", "item:r:e3!", "card:b", "item:b:e0", "item:b:e1!",
          "end"},
         0},
        {"emptied", {}, {"top", "end"}, 0},
    };
    JobRowsModel model;
    Mirror mirror(model);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared for each step, while resets adds up over the whole run and is checked once at
        // the end.
        mirror.changedRows = 0;
        model.update(step.cards);
        QStringList shown;
        for (int i = 0; i < model.rowCount(); ++i) {
            const auto index = model.index(i);
            auto name = model.data(index, JobRowsModel::KIND).toString();
            if (name != "top" && name != "end") {
                name += ":" + model.data(index, JobRowsModel::KEY).toString();
            }
            if (name.startsWith("item")) {
                name += ":" + model.data(index, JobRowsModel::ENTRY_ID).toString();
            }
            if (name.startsWith("card") || name.startsWith("item")) {
                if (model.data(index, JobRowsModel::LAST).toBool()) {
                    name += "!";
                }
            }
            shown.push_back(name);
        }
        EXPECT_EQ(shown, step.expected);
        EXPECT_EQ(mirror.rows, contents(model));
        EXPECT_EQ(mirror.changedRows, step.changedRows);
        // The count includes the top and end rows: the first step gives 7, made of those two, two
        // cards and three items.
        EXPECT_EQ(model.property("count").toInt(), step.expected.size());
    }
    EXPECT_EQ(mirror.resets, 0);
}

// The rows of an ended job are made once and kept while the same job is shown; another saving
// state, another ending or another manifest makes them anew, and a running job has none.
TEST(JobRowsModelTest, AnEndedJobsRowsAreMadeOnce) {
    const auto manifest = photoManifest("t");
    const GeneralJob ended{completedReceive(manifest), "İpek", "/alınanlar"};
    JobItemRowsCache cache;
    const auto first = cache.rowsOf(ended, false, true);
    ASSERT_EQ(first->size(), 3U);
    EXPECT_EQ(first->front().galleryLabel, "Galeriye kaydet");
    // A copy of the job gets the very same list, so the cache does not go by the address of the
    // GeneralJob passed in.
    EXPECT_EQ(cache.rowsOf(GeneralJob{ended}, false, true), first);

    const auto saving = cache.rowsOf(ended, true, true);
    EXPECT_NE(saving, first);
    EXPECT_EQ(saving->front().galleryLabel, "Kaydediliyor…");
    // Built from the same argument "t" as the first manifest but as a separate object, which is
    // enough to make the rows anew.
    const GeneralJob reloaded{completedReceive(photoManifest("t")), "İpek", "/alınanlar"};
    EXPECT_NE(cache.rowsOf(reloaded, true, true), saving) << "a manifest read anew may hold other entries";

    const GeneralJob running{runningJob(manifest, TransferDirection::RECEIVE, TransferJobState::TRANSFERRING), "İpek",
                             "/alınanlar"};
    // A running job yields an empty list and not a null pointer, so the result can be used without
    // a check.
    EXPECT_TRUE(cache.rowsOf(running, false, true)->empty());

    // Asked for once more because the last rows for this job were made with the saving flag set.
    const auto kept = cache.rowsOf(reloaded, false, true);
    cache.keepOnly({reloaded});
    EXPECT_EQ(cache.rowsOf(reloaded, false, true), kept);
    // Dropping the job makes the next call build new rows. The local kept still holds the old
    // list, so the new one cannot land at the same address and pass for it.
    cache.keepOnly({});
    EXPECT_NE(cache.rowsOf(reloaded, false, true), kept);
}

} // namespace
} // namespace tandrel::ui
