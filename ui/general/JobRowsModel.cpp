/*
 * Presents job cards as one flat Qt list: a top row, then for each card a head row followed by its
 * item rows, then an end row. JobItemRowsCache builds the item rows of finished jobs and hands out
 * the same shared vector while its inputs stay the same. update() matches new cards to old ones by
 * job id and turns the difference into removals, inserts, moves and calls to change(), which
 * compares one card's rows. The row numbers stored in the cards must be right whenever a begin or
 * end call reaches the views, so renumber() runs between the two.
 */
#include "ui/general/JobRowsModel.h"

#include "ui/general/GeneralViewMaps.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

#include <algorithm>

namespace tandrel::ui {
namespace {

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One shared empty vector stands for no items. Items can then be dereferenced without a null test,
// and two cards without items compare equal by pointer in change().
const JobItemRowsCache::Rows& noRows() {
    static const JobItemRowsCache::Rows rows = std::make_shared<const std::vector<JobItemRowView>>();
    return rows;
}

// These bounds are used as ranges in change(), so the head roles and the item roles must each stay
// contiguous in the enum. A role added outside its range would not be compared or signalled there.
constexpr int kFirstHeadRole = JobRowsModel::HEADING;
constexpr int kLastHeadRole = JobRowsModel::SUMMARY;
constexpr int kFirstItemRole = JobRowsModel::ENTRY_ID;
constexpr int kLastItemRole = JobRowsModel::STATUS_TEXT;

} // namespace

// Returns cached rows when the inputs recorded for this job id still match, otherwise builds and
// stores new ones. Handing back the same pointer matters as much as saving the work, because
// change() skips the items when the pointers are equal.
JobItemRowsCache::Rows JobItemRowsCache::rowsOf(const GeneralJob& item, bool savingToGallery, bool canSaveToGallery) {
    const auto& job = item.job;
    if (!job.terminal() || job.results().empty()) {
        return noRows();
    }
    const auto id = job.id();
    if (const auto found = entries_.find(id); found != entries_.end()) {
        const auto& entry = found->second;
        // Results are matched by their number only, while both gallery flags are part of the match
        // because jobItemRows() takes them as input.
        if (entry.manifest.sameAs(job.manifest()) && entry.state == job.state() &&
            entry.results == job.results().size() && entry.savingToGallery == savingToGallery &&
            entry.canSaveToGallery == canSaveToGallery) {
            return entry.rows;
        }
    }
    Rows rows =
        std::make_shared<const std::vector<JobItemRowView>>(jobItemRows(item, savingToGallery, canSaveToGallery));
    entries_.insert_or_assign(
        id, Entry{job.manifest(), job.state(), job.results().size(), savingToGallery, canSaveToGallery, rows});
    return rows;
}

// Drops the entries of jobs that are gone, so the cache cannot outgrow the job list.
void JobItemRowsCache::keepOnly(const std::vector<GeneralJob>& jobs) {
    if (entries_.empty()) {
        return;
    }
    std::unordered_map<std::string, Entry> kept;
    for (const auto& item : jobs) {
        if (const auto found = entries_.find(item.job.id()); found != entries_.end()) {
            // Extracting moves the map node without copying its rows. If an id occurs twice in
            // jobs, the second search finds nothing and is skipped.
            kept.insert(entries_.extract(found));
        }
    }
    entries_ = std::move(kept);
}

JobRowsModel::JobRowsModel(QObject* parent) : QAbstractListModel(parent) {}

int JobRowsModel::total() const {
    return end() + 1;
}

// The row after the last card, which is also the index of the end row. With no cards the top row
// is 0 and the end row 1, so total() is 2. One card at row 1 with three items takes rows 1 to 4,
// so the end row is 5.
int JobRowsModel::end() const {
    return cards_.empty() ? 1 : cards_.back().first + cards_.back().size();
}

int JobRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent must report 0 rows.
    return parent.isValid() ? 0 : total();
}

QHash<int, QByteArray> JobRowsModel::roleNames() const {
    return {
        {KIND, "kind"},
        {KEY, "key"},
        {LAST, "last"},
        {HEADING, "heading"},
        {STATUS, "status"},
        {STATUS_COLOR, "statusColor"},
        {SHOW_PROGRESS, "showProgress"},
        {INDETERMINATE, "indeterminate"},
        {FRACTION, "fraction"},
        {AMOUNT, "amount"},
        {SHOW_ACTIONS, "showActions"},
        {SHOW_PRIMARY, "showPrimary"},
        {PRIMARY_LABEL, "primaryLabel"},
        {SHOW_REJECTION, "showRejection"},
        {REJECTION, "rejection"},
        {SHOW_FAILURE, "showFailure"},
        {FAILURE, "failure"},
        {SHOW_SUMMARY, "showSummary"},
        {SUMMARY, "summary"},
        {ENTRY_ID, "entryId"},
        {PATH, "path"},
        {SHOW_OPEN, "showOpen"},
        {SHOW_GALLERY, "showGallery"},
        {GALLERY_LABEL, "galleryLabel"},
        {GALLERY_ENABLED, "galleryEnabled"},
        {SHOW_STATUS, "showStatus"},
        {STATUS_TEXT, "statusText"},
    };
}

// Finds the first card that starts after the row and steps back one. With cards starting at 1 and
// 5, row 4 lands on the first card and row 5 on the second. Row 0 precedes them all and gives
// null, as does a row past the last card. Needs cards_ sorted by first, which renumber() keeps up.
const JobRowsModel::Card* JobRowsModel::cardAt(int row) const {
    const auto after = std::upper_bound(cards_.begin(), cards_.end(), row,
                                        [](int value, const Card& card) { return value < card.first; });
    if (after == cards_.begin()) {
        return nullptr;
    }
    const auto& card = *std::prev(after);
    return row < card.first + card.size() ? &card : nullptr;
}

QVariant JobRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= total()) {
        return {};
    }
    if (index.row() == 0 || index.row() == end()) {
        switch (role) {
        case KIND:
        case KEY:
            return index.row() == 0 ? QStringLiteral("top") : QStringLiteral("end");
        case LAST:
            return true;
        default:
            return {};
        }
    }
    const auto* card = cardAt(index.row());
    if (!card) {
        return {};
    }
    // Offset 0 is the head, and offset n is item n - 1.
    const int offset = index.row() - card->first;
    if (offset == 0) {
        return headData(*card, role);
    }
    return itemData(*card, static_cast<std::size_t>(offset - 1), role);
}

QVariant JobRowsModel::headData(const Card& card, int role) const {
    const auto& head = card.rows.head;
    switch (role) {
    case KIND:
        return QStringLiteral("card");
    case KEY:
        return qt(head.jobId);
    case LAST:
        // A head is its card's last row only when no items follow, so this value changes with the
        // items and not just with the head.
        return card.rows.items->empty();
    case HEADING:
        return qt(head.heading);
    case STATUS:
        return qt(head.status);
    case STATUS_COLOR:
        return colorOf(head.statusTone);
    case SHOW_PROGRESS:
        return head.showProgress;
    case INDETERMINATE:
        return head.indeterminate;
    case FRACTION:
        return head.fraction;
    case AMOUNT:
        return qt(head.amount);
    case SHOW_ACTIONS:
        return head.showActions;
    case SHOW_PRIMARY:
        return head.primary != JobPrimaryAction::NONE;
    case PRIMARY_LABEL:
        // Without a primary action this still yields a label, so showPrimary decides whether it
        // applies.
        return head.primary == JobPrimaryAction::RESUME ? QStringLiteral("Devam et") : QStringLiteral("Duraklat");
    case SHOW_REJECTION:
        return head.rejection.has_value();
    case REJECTION:
        return qt(head.rejection.value_or(""));
    case SHOW_FAILURE:
        return head.failure.has_value();
    case FAILURE:
        return qt(head.failure.value_or(""));
    case SHOW_SUMMARY:
        return head.summary.has_value();
    case SUMMARY:
        return qt(head.summary.value_or(""));
    default:
        return {};
    }
}

QVariant JobRowsModel::itemData(const Card& card, std::size_t item, int role) const {
    const auto& rows = *card.rows.items;
    const auto& row = rows[item];
    switch (role) {
    case KIND:
        return QStringLiteral("item");
    case KEY:
        // Items report their job's key, not one of their own, which ties each row to its card;
        // entryId tells the rows of a card apart.
        return qt(card.key());
    case LAST:
        return item + 1 == rows.size();
    case STATUS_COLOR:
        return colorOf(row.statusTone);
    case ENTRY_ID:
        return qt(row.entryId);
    case PATH:
        return qt(row.path);
    case SHOW_OPEN:
        return row.showOpen;
    case SHOW_GALLERY:
        return row.showGallery;
    case GALLERY_LABEL:
        return qt(row.galleryLabel);
    case GALLERY_ENABLED:
        return row.galleryEnabled;
    case SHOW_STATUS:
        return !row.statusText.empty();
    case STATUS_TEXT:
        return qt(row.statusText);
    default:
        return {};
    }
}

// The vector belongs to the card's shared pointer, so the result should not be kept across
// update(), which may release it. An unknown job gives null, a known job without items an empty
// vector.
const std::vector<JobItemRowView>* JobRowsModel::itemsOf(std::string_view jobId) const {
    for (const auto& card : cards_) {
        if (card.key() == jobId) {
            return card.rows.items.get();
        }
    }
    return nullptr;
}

int JobRowsModel::headRow(const QString& jobId) const {
    const auto key = jobId.toStdString();
    for (const auto& card : cards_) {
        if (card.key() == key) {
            return card.first;
        }
    }
    return -1;
}

// Recomputes the starts from the given card on, trusting those before it. Numbering begins at 1
// because row 0 is the top row. Passing cards_.size() is allowed and changes nothing, which
// happens when the last card was removed or resized.
void JobRowsModel::renumber(std::size_t from) {
    int first = from == 0 ? 1 : cards_[from - 1].first + cards_[from - 1].size();
    for (auto i = from; i < cards_.size(); ++i) {
        cards_[i].first = first;
        first += cards_[i].size();
    }
}

void JobRowsModel::update(std::vector<JobCardRows> cards) {
    for (auto& card : cards) {
        if (!card.items) {
            card.items = noRows();
        }
    }
    const int before = total();
    QSet<QString> next;
    for (const auto& card : cards) {
        next.insert(qt(card.head.jobId));
    }
    // The set drops repeated ids, so a smaller size means duplicates.
    if (next.size() != static_cast<qsizetype>(cards.size())) {
        // Cards without unique keys cannot be matched; start over.
        beginResetModel();
        cards_.clear();
        for (auto& card : cards) {
            cards_.push_back({std::move(card), 0});
        }
        renumber(0);
        endResetModel();
    } else {
        // Removal runs first and backwards: erasing a card leaves the indices still to be visited
        // untouched, and afterwards the old cards left are all ones the new list keeps.
        for (auto i = cards_.size(); i-- > 0;) {
            if (!next.contains(qt(cards_[i].key()))) {
                beginRemoveRows({}, cards_[i].first, cards_[i].first + cards_[i].size() - 1);
                cards_.erase(cards_.begin() + static_cast<std::ptrdiff_t>(i));
                renumber(i);
                endRemoveRows();
            }
        }
        // After step i, the cards at 0 to i have the new order and content. Since vanished cards
        // are already gone, the list ends with exactly the new cards and nothing needs trimming.
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const auto& key = cards[i].head.jobId;
            if (i < cards_.size() && cards_[i].key() == key) {
                change(i, std::move(cards[i]));
                continue;
            }
            const auto found = std::find_if(cards_.begin() + static_cast<std::ptrdiff_t>(i), cards_.end(),
                                            [&](const Card& card) { return card.key() == key; });
            // Row before which the card goes; past the last card that is the end row, which
            // thereby stays last.
            const int to = i < cards_.size() ? cards_[i].first : end();
            if (found == cards_.end()) {
                Card card{std::move(cards[i]), to};
                beginInsertRows({}, to, to + card.size() - 1);
                cards_.insert(cards_.begin() + static_cast<std::ptrdiff_t>(i), std::move(card));
                renumber(i);
                endInsertRows();
                continue;
            }
            // A card further down moves up to here, all its rows at once.
            beginMoveRows({}, found->first, found->first + found->size() - 1, {}, to);
            // Brings the found card to i and shifts those between down by one, matching the
            // announced move. Going from A, B, C to C, A, B takes one move, after which A and B
            // already match in place.
            std::rotate(cards_.begin() + static_cast<std::ptrdiff_t>(i), found, std::next(found));
            renumber(i);
            endMoveRows();
            // Content is compared only after the move has ended, so the rows that change() signals
            // carry the new numbers.
            change(i, std::move(cards[i]));
        }
    }
    if (total() != before) {
        emit countChanged();
    }
}

// Brings one card in place to its new content with the same job id. Head roles are compared first,
// then the items are kept, updated row by row or replaced, and the head's signal goes out last.
void JobRowsModel::change(std::size_t at, JobCardRows next) {
    auto& card = cards_[at];
    QList<int> roles;
    {
        // A temporary card with the new head and items, so headData() can be asked for both sides,
        // including `last`, which depends on the items.
        const Card after{next, card.first};
        for (int role = KIND; role <= kLastHeadRole; ++role) {
            // Of the roles before the head range only `last` can differ, since kind and key are
            // fixed for a matched card.
            if (role < kFirstHeadRole && role != LAST) {
                continue;
            }
            if (headData(card, role) != headData(after, role)) {
                roles.push_back(role);
            }
        }
    }
    card.rows.head = std::move(next.head);
    // Signalled once the item rows are in place, since `last` reads them.
    const auto signalHead = qScopeGuard([&] {
        if (!roles.isEmpty()) {
            const auto head = createIndex(cards_[at].first, 0);
            emit dataChanged(head, head, roles);
        }
    });
    // Compares pointers, not contents; rows reused from the cache end here without a look at the
    // items.
    if (card.rows.items == next.items) {
        return;
    }
    const auto& old = *card.rows.items;
    const auto& items = *next.items;
    if (old.size() == items.size()) {
        // Holding the old pointer keeps the old rows alive for the comparison below, after the
        // card has taken the new ones.
        auto previous = std::move(card.rows.items);
        card.rows.items = std::move(next.items);
        // Key and `last` are left out because with an equal count they stay the same at each
        // position.
        const QList<int> itemRoles = [] {
            QList<int> all{STATUS_COLOR};
            for (int role = kFirstItemRole; role <= kLastItemRole; ++role) {
                all.push_back(role);
            }
            return all;
        }();
        // Only the rows that differ, a run of them at a time.
        for (std::size_t i = 0; i < items.size();) {
            if ((*previous)[i] == items[i]) {
                ++i;
                continue;
            }
            auto end = i + 1;
            while (end < items.size() && !((*previous)[end] == items[end])) {
                ++end;
            }
            // The end is exclusive, and the head takes one row, so item i is at first + 1 + i and
            // the run's last item at first + end. For a card at row 5 whose items 1, 2 and 4
            // differ, rows 7 to 8 are signalled, then row 10.
            emit dataChanged(createIndex(card.first + 1 + static_cast<int>(i), 0),
                             createIndex(card.first + static_cast<int>(end), 0), itemRoles);
            i = end;
        }
        return;
    }
    // With a different count the old items are removed as a block and the new ones inserted. Items
    // 0 to 2 of a card at row 5 leave as rows 6 to 8, while the head row stays.
    if (!old.empty()) {
        beginRemoveRows({}, card.first + 1, card.first + static_cast<int>(old.size()));
        card.rows.items = noRows();
        // Later cards and the end row shift with this card's size, so they are renumbered before
        // endRemoveRows() lets the views read the model again.
        renumber(at + 1);
        endRemoveRows();
    }
    if (!items.empty()) {
        beginInsertRows({}, card.first + 1, card.first + static_cast<int>(items.size()));
        card.rows.items = std::move(next.items);
        renumber(at + 1);
        endInsertRows();
    }
}

} // namespace tandrel::ui
