/*
 * Checks how a list grows in batches: the first is made inside the call that asks for rows, the
 * others as the event loop turns. Growth also depends on the list being active and complete, while
 * shrinking takes effect immediately. The fixture records the size of each insertion, so tests can
 * check the steps as well as the final count.
 */
#include "ui/kit/BatchedRows.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tandrel::ui {
namespace {

class BatchedRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Later batches need an application to process events. Its arguments are static because
        // QCoreApplication keeps using them after the constructor returns.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tandrel_test_ui_kit";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QCoreApplication>(argc, argv);
        }
        QObject::connect(rows_.rows(), &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) { batches_.push_back(last - first + 1); });
    }

    // Lets the event loop turn until the rows stop growing (bounded), as a window would between
    // frames.
    void turns() {
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Declared before the rows, so it is destroyed after them.
    std::unique_ptr<QCoreApplication> app_;
    BatchedRows rows_;
    std::vector<int> batches_;
};

TEST_F(BatchedRowsTest, ManyRowsComeABatchAtOnceAndTheRestInLaterTurns) {
    rows_.setTotal(100);
    EXPECT_EQ(rows_.count(), 40) << "the first batch is there at once";
    turns();
    EXPECT_EQ(rows_.count(), 100);
    EXPECT_EQ(rows_.rows()->rowCount(), 100);
    // The total of 100 is reached as 40, 80 and 100, so the last batch holds only the remaining
    // 20.
    EXPECT_EQ(batches_, (std::vector<int>{40, 40, 20}));
    EXPECT_EQ(rows_.rows()->data(rows_.rows()->index(99), Qt::DisplayRole).toInt(), 99);

    // Fewer wanted: removed at once, and nothing comes back.
    rows_.setTotal(30);
    EXPECT_EQ(rows_.count(), 30);
    turns();
    EXPECT_EQ(rows_.count(), 30);
    // Removal is not an insertion, so the three recorded batches stay the only ones.
    EXPECT_EQ(batches_.size(), 3U);
}

TEST_F(BatchedRowsTest, AnInactiveListMakesNoRowsAndKeepsWhatItHas) {
    rows_.setActive(false);
    rows_.setTotal(100);
    turns();
    EXPECT_EQ(rows_.count(), 0);

    rows_.setActive(true);
    EXPECT_EQ(rows_.count(), 40);
    rows_.setActive(false);
    turns();
    EXPECT_EQ(rows_.count(), 40) << "made while hidden";
    // Shrinking needs no turn and no activity.
    rows_.setTotal(10);
    EXPECT_EQ(rows_.count(), 10);
    rows_.setActive(true);
    rows_.setTotal(100);
    turns();
    EXPECT_EQ(rows_.count(), 100);
}

TEST_F(BatchedRowsTest, NothingIsMadeBeforeTheListIsComplete) {
    // Between these two calls properties are only stored. Without them setTotal() would make 40
    // rows before setActive(false) could stop it, as the tests above show.
    rows_.classBegin();
    rows_.setTotal(100);
    rows_.setActive(false);
    turns();
    EXPECT_EQ(rows_.count(), 0);
    rows_.componentComplete();
    EXPECT_EQ(rows_.count(), 0) << "created hidden";
    rows_.setActive(true);
    turns();
    EXPECT_EQ(rows_.count(), 100);
}

} // namespace
} // namespace tandrel::ui
