#pragma once

#include "ui/general/GeneralJobCardView.h"

#include <QtCore/QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandrel::ui {

// One job card as rows: its head (everything above the item rows) and its item rows, which are
// shared and never change once made.
struct JobCardRows {
    // Its `items` stay empty: the rows are in `items` below.
    JobCardView head;
    std::shared_ptr<const std::vector<JobItemRowView>> items;
};

// The item rows of each ended job, made once. An ended job's results are final, so while the
// same job (same manifest, state and count of results) is shown with the same gallery flags, its
// rows are the list made the first time, and a new snapshot costs them nothing.
class JobItemRowsCache {
public:
    using Rows = std::shared_ptr<const std::vector<JobItemRowView>>;

    Rows rowsOf(const GeneralJob& item, bool savingToGallery, bool canSaveToGallery);
    // Forgets the rows of every job not in `jobs`.
    void keepOnly(const std::vector<GeneralJob>& jobs);

private:
    struct Entry {
        transfer::TransferManifest manifest;
        transfer::TransferJobState state;
        std::size_t results = 0;
        bool savingToGallery = false;
        bool canSaveToGallery = false;
        Rows rows;
    };

    std::unordered_map<std::string, Entry> entries_;
};

// The rows of a tab's scrolling page, for one ListView that makes delegates only for the rows in
// view: first the tab's own content (kind "top"), then for every job card its head ("card") and
// one row per item result ("item"), in order, and last what stands below the cards ("end"). Every
// row has the roles `kind`, `key` (the job's id; the kind for the first and last rows) and `last`
// (the row closes its card); a head has the card's values, an item row the item's. A new list of cards is applied card
// by card, keyed by job: a changed head gets one dataChanged naming the roles that changed, item rows that are the same
// list cost nothing, and a list of the same length only signals the rows that differ.
class JobRowsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        KIND = Qt::UserRole,
        KEY,
        LAST,
        HEADING,
        STATUS,
        STATUS_COLOR,
        SHOW_PROGRESS,
        INDETERMINATE,
        FRACTION,
        AMOUNT,
        SHOW_ACTIONS,
        SHOW_PRIMARY,
        PRIMARY_LABEL,
        SHOW_REJECTION,
        REJECTION,
        SHOW_FAILURE,
        FAILURE,
        SHOW_SUMMARY,
        SUMMARY,
        ENTRY_ID,
        PATH,
        SHOW_OPEN,
        SHOW_GALLERY,
        GALLERY_LABEL,
        GALLERY_ENABLED,
        SHOW_STATUS,
        STATUS_TEXT,
    };

    explicit JobRowsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void update(std::vector<JobCardRows> cards);

    // The item rows the job's card holds, or null without such a card: the same pointer after an
    // update means the rows were kept, not made again.
    const std::vector<JobItemRowView>* itemsOf(std::string_view jobId) const;
    // The row of the job's head, or -1.
    Q_INVOKABLE int headRow(const QString& jobId) const;

signals:
    void countChanged();

private:
    struct Card {
        JobCardRows rows;
        // The flat row of its head.
        int first = 0;
        int size() const { return 1 + static_cast<int>(rows.items->size()); }
        const std::string& key() const { return rows.head.jobId; }
    };

    int total() const;
    // The row of kind "end".
    int end() const;
    // Sets each card's first row from `from` on.
    void renumber(std::size_t from);
    const Card* cardAt(int row) const;
    QVariant headData(const Card& card, int role) const;
    QVariant itemData(const Card& card, std::size_t item, int role) const;
    void change(std::size_t at, JobCardRows next);

    std::vector<Card> cards_;
};

} // namespace tandrel::ui
