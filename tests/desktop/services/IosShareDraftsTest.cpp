/*
 * Exercises the store of share drafts on a real directory: which drafts it offers, which it skips
 * and logs, and how a draft is tied to a send job. A draft is a directory named by its id, holding
 * a draft.json description, an items tree and, once bound, a transfer file with the job's id.
 * Tests prepare a draft, damage or bind it, then ask for the pending drafts with a list of jobs.
 * That call is more than a query, since it also removes bindings and deletes drafts according to
 * the jobs' states. Most failures are compared as text, either the full type and message or the
 * message within a log line.
 */
#include "desktop/services/IosShareDrafts.h"

#include "FailureExpectations.h"
#include "JobFixtures.h"
#include "ShareDraftFixture.h"

#include <functional>
#include <gtest/gtest.h>

namespace tandrel::ios {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;
using testing::sendJob;
using testing::ShareDraftFixture;
using transfer::TransferContentKind;
using State = transfer::TransferJobState;

// Both have the form a binding accepts: 32 lower-case hexadecimal digits without hyphens.
const std::string kTransferA(32, 'a');
const std::string kTransferB = "0123456789abcdef0123456789abcdef";

// The lowest and highest ids of the version 4 UUID form, so another id of that form sorts between
// them.
const std::string kFirstId = "00000000-0000-4000-8000-000000000000";
const std::string kLastId = "ffffffff-ffff-4fff-bfff-ffffffffffff";

class IosShareDraftsTest : public ::testing::Test, public ShareDraftFixture {
protected:
    // The fixture's base class supplies `root`, and bases are constructed before members, so the
    // path is ready here.
    IosShareDrafts drafts{root.string()};

    // The ids offered by one call and what it wrote to the system log.
    std::pair<std::vector<std::string>, std::string>
    offeredWithLog(const std::vector<transfer::TransferJob>& jobs = {}) {
        ::testing::internal::CaptureStderr();
        std::vector<std::string> ids = offeredIds(jobs);
        return {ids, ::testing::internal::GetCapturedStderr()};
    }

    // The log line of a skipped draft: its id and the check it failed, without the failure's type.
    static std::string skippedLine(const std::string& id, const std::string& failure) {
        // "ArgumentError: unsafe shared name" becomes "unsafe shared name": the cut falls two
        // characters past the start of the first ": ", so the failure must contain that separator.
        return "Tandrel share draft skipped: id=" + id + " check=" + failure.substr(failure.find(": ") + 2) + "\n";
    }

    // Keeps the order in which pending returns the drafts. Calling this can change the disk,
    // because pending acts on the bindings of the jobs it is given.
    std::vector<std::string> offeredIds(const std::vector<transfer::TransferJob>& jobs = {}) {
        std::vector<std::string> ids;
        for (const IosSharedDraft& draft : drafts.pending(jobs)) {
            ids.push_back(draft.id);
        }
        return ids;
    }
};

TEST_F(IosShareDraftsTest, validDraftsAreOfferedInOrderWithTheirItems) {
    const Draft first = commit({{"Rapor.pdf", "file"},
                                {"Tatil", "folder"},
                                {"IMG 0001.HEIC", "photo"},
                                {"klip.mov", "video"},
                                {"Metin.txt", "text"},
                                {"Bağlantı.txt", "link"}},
                               "00000000-0000-4000-8000-000000000001");
    // Three dots are an ordinary file name, unlike the ".." that the damaged drafts below use.
    const Draft second = commit({{"...", "file"}}, "ffffffff-0000-4000-8000-000000000000");

    const auto offered = drafts.pending({});
    ASSERT_EQ(offered.size(), 2u);
    const std::vector<TransferContentKind> kinds{TransferContentKind::FILE,  TransferContentKind::FOLDER,
                                                 TransferContentKind::PHOTO, TransferContentKind::VIDEO,
                                                 TransferContentKind::TEXT,  TransferContentKind::LINK};
    IosSharedDraft expected{first.id, {}};
    // The kinds run parallel to the items committed above, so index i must mean the same entry in
    // both.
    for (int i = 0; i < 6; ++i) {
        expected.entries.push_back({QUrl::fromLocalFile(QString::fromStdString(first.item(i).string())), kinds[i]});
    }
    EXPECT_EQ(offered[0], expected);
    EXPECT_EQ(offered[1].id, second.id);
    EXPECT_EQ(offered[1].entries.at(0).url.toLocalFile().toStdString(), second.item(0).string());
    // The Turkish letters must survive the way from file name to URL and back.
    EXPECT_EQ(offered[0].entries.at(5).url.fileName().toStdString(), "Bağlantı.txt");
}

// Each row changes a valid draft in a way that must still leave it offered with both entries. Some
// rows edit the JSON object in memory, others edit the files on disk.
TEST_F(IosShareDraftsTest, acceptedVariantsOfTheDescription) {
    struct Row {
        const char* name;
        std::function<void(Draft&)> change;
    };
    const std::vector<Row> rows{
        {"version 1.0", [](Draft& d) { d.json["version"] = 1.0; }},
        {"version 1.9", [](Draft& d) { d.json["version"] = 1.9; }},
        {"unknown members ignored",
         [](Draft& d) {
             d.json["extra"] = QJsonArray{1, 2};
             QJsonObject entry = d.entry(0);
             entry["size"] = 5;
             d.setEntry(0, entry);
         }},
        {"escaped slashes",
         [](Draft& d) {
             // The description must be on disk first, because this row rewrites its text rather
             // than the JSON object.
             d.write();
             std::string text;
             // The extraction stops at the first whitespace, so this relies on the written
             // description containing none.
             std::ifstream(d.dir / "draft.json") >> text;
             std::string escaped;
             for (char c : text) {
                 // JSON lets a slash be written with a backslash before it, and both spellings
                 // mean the same string.
                 escaped += c == '/' ? std::string("\\/") : std::string(1, c);
             }
             std::ofstream(d.dir / "draft.json", std::ios::trunc) << escaped;
         }},
        {"exactly one mebibyte",
         [](Draft& d) {
             d.write();
             const auto size = fs::file_size(d.dir / "draft.json");
             // Trailing blanks are valid JSON, so they change just the size. A description of 600
             // bytes gets 1,047,976 blanks and ends at exactly 1,048,576, the largest size
             // accepted.
             std::ofstream(d.dir / "draft.json", std::ios::app) << std::string(1'048'576 - size, ' ');
         }},
        {"folder with no children", [](Draft& d) { fs::remove_all(d.item(1) / "inner"); }},
        {"stray directory under items", [](Draft& d) { fs::create_directories(d.dir / "items" / "stray"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The store is shared by the rows, so the root is emptied to keep one row's draft from
        // being offered in the next.
        fs::remove_all(root);
        fs::create_directories(root);
        Draft draft = prepare({{"a.txt", "file"}, {"Klasör", "folder"}});
        draft.write();
        row.change(draft);
        // Rows that changed the JSON object need it written out again. The two rows that edited
        // the file's text must not be overwritten: the padded one is told apart by its size, the
        // escaped one by its name.
        if (fs::file_size(draft.dir / "draft.json") < 1'048'576 && std::string(row.name) != "escaped slashes") {
            draft.write();
        }
        const auto offered = drafts.pending({});
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0].entries.size(), 2u);
    }
}

// Each row breaks one thing in an otherwise valid draft and names the check expected to catch it.
// The same failure must show up twice: as a log line from pending, which goes on to other drafts,
// and as the failure thrown by bind.
TEST_F(IosShareDraftsTest, aDamagedDraftIsSkippedLoggedAndLeftUntouched) {
    struct Row {
        const char* name;
        std::function<void(Draft&)> damage;
        std::string failure;
    };
    // Changes one member of the first entry; an undefined value removes the key instead. The
    // returned function captures by copy because it runs long after this call has returned.
    auto setEntryMember = [](const char* key, QJsonValue value) {
        return [key, value](Draft& d) {
            QJsonObject entry = d.entry(0);
            if (value.isUndefined()) {
                entry.remove(key);
            } else {
                entry[key] = value;
            }
            // `entry` is a copy, so without this the draft would keep its old values.
            d.setEntry(0, entry);
        };
    };
    auto rawDescription = [](std::string text) {
        return [text](Draft& d) {
            fs::remove(d.dir / "draft.json");
            std::ofstream(d.dir / "draft.json", std::ios::binary) << text;
            // An empty object tells the loop below not to write the description, which would
            // replace the raw text.
            d.json = {};
        };
    };
    // Renames the item on disk and adjusts both name and path, so the draft stays consistent and
    // the name itself is the sole reason for refusal. Names such as ".." or "a/b" cannot be given
    // to a file, so those rows change just the name member.
    auto renamedItem = [](std::string name) {
        return [name](Draft& d) {
            const fs::path item = d.dir / "items" / d.entryIds[0] / name;
            fs::rename(d.item(0), item);
            QJsonObject entry = d.entry(0);
            entry["name"] = QString::fromStdString(name);
            entry["path"] = QString::fromStdString("items/" + d.entryIds[0] + "/" + name);
            d.setEntry(0, entry);
        };
    };
    const std::string arg = "ArgumentError: ";
    const std::string state = "StateError: ";
    const std::vector<Row> rows{
        {"description missing", [](Draft& d) { d.json = {}; }, state + "share metadata unavailable"},
        {"description empty", rawDescription(""), arg + "invalid share metadata"},
        {"description one byte too large",
         [](Draft& d) {
             d.write();
             const auto size = fs::file_size(d.dir / "draft.json");
             // One byte above the accepted limit: the blanks bring the file to 1,048,577 bytes.
             std::ofstream(d.dir / "draft.json", std::ios::app) << std::string(1'048'577 - size, ' ');
             d.json = {};
         },
         arg + "invalid share metadata"},
        {"description is a directory",
         [](Draft& d) {
             fs::create_directory(d.dir / "draft.json");
             d.json = {};
         },
         arg + "invalid share metadata"},
        {"description is a link",
         [](Draft& d) {
             d.write();
             fs::rename(d.dir / "draft.json", d.dir / "real.json");
             // The link leads to a valid description, so the refusal is due to the link and not to
             // the content.
             fs::create_symlink("real.json", d.dir / "draft.json");
             d.json = {};
         },
         arg + "invalid share metadata"},
        {"not json", rawDescription("{\"version\":1,"), state + "invalid share draft"},
        {"top level array", rawDescription("[1]"), state + "invalid share draft"},
        {"version 2", [](Draft& d) { d.json["version"] = 2; }, arg + "share draft identity changed"},
        {"version as text", [](Draft& d) { d.json["version"] = "1"; }, arg + "share draft identity changed"},
        {"version as boolean", [](Draft& d) { d.json["version"] = true; }, arg + "share draft identity changed"},
        {"version missing", [](Draft& d) { d.json.remove("version"); }, arg + "share draft identity changed"},
        {"other owner", [](Draft& d) { d.json["owner"] = "com.example.share"; }, arg + "share draft identity changed"},
        {"id of another directory", [](Draft& d) { d.json["id"] = QString::fromStdString(ShareDraftFixture::newId()); },
         arg + "share draft identity changed"},
        {"entries missing", [](Draft& d) { d.json.remove("entries"); }, state + "share entries missing"},
        {"entries an object", [](Draft& d) { d.json["entries"] = QJsonObject{}; }, state + "share entries missing"},
        {"entries empty", [](Draft& d) { d.json["entries"] = QJsonArray{}; }, arg + "share draft is empty"},
        {"entry not an object",
         [](Draft& d) {
             QJsonArray entries = d.json["entries"].toArray();
             // The two entries before it are valid, so one bad entry is enough to refuse the whole
             // draft.
             entries.append("x");
             d.json["entries"] = entries;
         },
         state + "invalid share entry"},
        {"entry id missing", setEntryMember("id", QJsonValue::Undefined), state + "share entry identity missing"},
        {"entry id a number", setEntryMember("id", 4), state + "share entry identity missing"},
        {"entry id upper case",
         [](Draft& d) {
             QJsonObject entry = d.entry(0);
             entry["id"] = QString::fromStdString(d.entryIds[0]).toUpper();
             d.setEntry(0, entry);
         },
         arg + "duplicate or invalid share entry identity"},
        {"entry id repeated",
         [](Draft& d) {
             QJsonObject entry = d.entry(1);
             // The second entry's id has a correct form but is already taken by the first.
             entry["id"] = QString::fromStdString(d.entryIds[0]);
             d.setEntry(1, entry);
         },
         arg + "duplicate or invalid share entry identity"},
        {"name missing", setEntryMember("name", QJsonValue::Undefined), state + "share entry name missing"},
        {"name blank", renamedItem(" "), arg + "unsafe shared name"},
        {"name dot dot", setEntryMember("name", ".."), arg + "unsafe shared name"},
        {"name with slash", setEntryMember("name", "a/b"), arg + "unsafe shared name"},
        {"name with backslash", renamedItem("a\\b"), arg + "unsafe shared name"},
        {"name with unit separator", renamedItem("a\x1F"), arg + "unsafe shared name"},
        {"name with next line", renamedItem("a\xC2\x85"), arg + "unsafe shared name"},
        {"name with delete", renamedItem("a\x7F"), arg + "unsafe shared name"},
        {"path missing", setEntryMember("path", QJsonValue::Undefined), state + "share entry path missing"},
        {"path not the entry's",
         [](Draft& d) {
             QJsonObject entry = d.entry(0);
             // The path lies inside the draft but in the other entry's directory; an entry's path
             // has to be built from its own id and name.
             entry["path"] = QString::fromStdString("items/" + d.entryIds[1] + "/a.txt");
             d.setEntry(0, entry);
         },
         arg + "unsafe or duplicate shared path"},
        {"path climbing out", setEntryMember("path", "../a.txt"), arg + "unsafe or duplicate shared path"},
        {"items is a link",
         [](Draft& d) {
             fs::rename(d.dir / "items", d.dir / "real");
             // The directory behind the link is intact and still inside the draft, yet a linked
             // items directory is refused.
             fs::create_directory_symlink("real", d.dir / "items");
         },
         arg + "share directory changed"},
        {"entry directory missing", [](Draft& d) { fs::remove_all(d.dir / "items" / d.entryIds[0]); },
         arg + "share directory changed"},
        {"kind missing", setEntryMember("kind", QJsonValue::Undefined), state + "unsupported shared content"},
        {"kind unknown", setEntryMember("kind", "movie"), state + "unsupported shared content"},
        {"kind upper case", setEntryMember("kind", "FILE"), state + "unsupported shared content"},
        {"item missing", [](Draft& d) { fs::remove(d.item(0)); }, state + "Required value was null."},
        {"item replaced by a link",
         [](Draft& d) {
             fs::rename(d.item(0), d.dir / "elsewhere");
             // The link's target is the original file, so following it would find the right
             // content.
             fs::create_symlink(d.dir / "elsewhere", d.item(0));
         },
         arg + "shared source changed"},
        {"folder that is a file",
         [](Draft& d) {
             fs::remove_all(d.item(1));
             // The entry's kind still says folder, and what is on disk has to agree with it.
             std::ofstream(d.item(1)) << "x";
         },
         arg + "shared source changed"},
        {"file that is a directory",
         [](Draft& d) {
             fs::remove(d.item(0));
             fs::create_directory(d.item(0));
         },
         arg + "shared source changed"},
        {"draft directory is a link",
         [](Draft& d) {
             // The leading dot keeps the moved directory from counting as a draft name, so just
             // the link at the old place is examined.
             fs::rename(d.dir, d.dir.parent_path() / ".real");
             fs::create_directory_symlink(".real", d.dir);
         },
         arg + "share directory changed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directories(root);
        // These two healthy drafts sort before and after the damaged one, so a scan that stops at
        // the damage would lose one of them.
        const Draft before = commit({{"a.txt", "file"}}, kFirstId);
        const Draft after = commit({{"b.txt", "file"}}, kLastId);
        Draft draft = prepare({{"a.txt", "file"}, {"Klasör", "folder"}});
        row.damage(draft);
        // An empty object means the damage function has already left the description as it wants
        // it, or left it out.
        if (!draft.json.isEmpty()) {
            draft.write();
        }
        const auto [offered, log] = offeredWithLog();
        EXPECT_EQ(offered, (std::vector<std::string>{before.id, after.id}));
        // Comparing the whole log also proves that the healthy drafts wrote nothing to it.
        EXPECT_EQ(log, skippedLine(draft.id, row.failure));
        EXPECT_TRUE(fs::exists(draft.dir / "items"));
        // Binding runs the same checks but reports the failure with its type instead of logging
        // it, and must not leave a transfer file behind.
        EXPECT_EQ(failureOf([&] { drafts.bind({draft.id}, kTransferA); }), row.failure);
        EXPECT_FALSE(fs::exists(draft.dir / "transfer"));
    }
}

TEST_F(IosShareDraftsTest, onlyLowercaseUuidNamesAreDrafts) {
    const Draft valid = commit({{"a.txt", "file"}});
    // Damaged content behind names that are not drafts is never looked at.
    const std::string pendingId = newId();
    // Four names that miss the draft form: a dotted pending directory, an upper-case id, an id
    // with an extra letter and a plain file name.
    fs::create_directories(root / ("." + pendingId + ".pending") / "items");
    fs::create_directories(root / QString::fromStdString(newId()).toUpper().toStdString());
    fs::create_directories(root / (newId() + "x"));
    std::ofstream(root / "notes.txt") << "stray";
    EXPECT_EQ(offeredIds(), std::vector<std::string>{valid.id});

    const std::string fileId = newId();
    // A valid name makes this a candidate, so unlike the stray names it is checked, found not to
    // be a directory, and logged.
    std::ofstream(root / fileId) << "a file with a draft name";
    const auto [offered, log] = offeredWithLog();
    EXPECT_EQ(offered, std::vector<std::string>{valid.id});
    EXPECT_EQ(log, skippedLine(fileId, "ArgumentError: share directory changed"));
}

TEST_F(IosShareDraftsTest, aMissingRootOffersNothingAndIsNotCreated) {
    fs::remove_all(root);
    EXPECT_TRUE(drafts.pending({}).empty());
    EXPECT_FALSE(fs::exists(root));

    std::ofstream(root) << "not a directory";
    // A root of the wrong type fails the whole call, whereas a missing root just means there are
    // no drafts.
    EXPECT_EQ(failureOf([&] { drafts.pending({}); }), "ArgumentError: share directory changed");
}

// Binds one draft to a transfer, then lets pending see different jobs. A clean completion deletes
// the draft, a transferring or paused job leaves it bound and hidden, and the other rows remove
// the binding and offer the draft again.
TEST_F(IosShareDraftsTest, aBindingFollowsItsSendJob) {
    struct Row {
        const char* name;
        std::vector<transfer::TransferJob> jobs;
        bool offered;
        bool bindingKept;
        bool deleted;
    };
    // A failed item makes a completed job count as unfinished business, so the draft survives. The
    // receiving row uses the same transfer id, yet is treated like a missing job.
    const std::vector<Row> rows{
        {"completed cleanly deletes", {sendJob(kTransferA, State::COMPLETED)}, false, false, true},
        {"completed cleanly after another job",
         {sendJob(kTransferB, State::TRANSFERRING), sendJob(kTransferA, State::COMPLETED)},
         false,
         false,
         true},
        {"transferring is left alone", {sendJob(kTransferA, State::TRANSFERRING)}, false, true, false},
        {"paused is left alone", {sendJob(kTransferA, State::PAUSED)}, false, true, false},
        {"cancelled unbinds and offers", {sendJob(kTransferA, State::CANCELLED)}, true, false, false},
        {"failed unbinds and offers", {sendJob(kTransferA, State::FAILED)}, true, false, false},
        {"completed with a failed item unbinds", {sendJob(kTransferA, State::COMPLETED, 1)}, true, false, false},
        {"no such job unbinds", {sendJob(kTransferB, State::COMPLETED)}, true, false, false},
        {"a receiving job never matches",
         {testing::jobOf(testing::manifestOf(kTransferA, 1), State::COMPLETED, 1, 0,
                         transfer::TransferDirection::RECEIVE)},
         true,
         false,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directories(root);
        const Draft draft = commit({{"a.txt", "file"}});
        drafts.bind({draft.id}, kTransferA);
        ASSERT_EQ(binding(draft), kTransferA);

        const auto ids = offeredIds(row.jobs);
        EXPECT_EQ(ids == std::vector<std::string>{draft.id}, row.offered);
        // A deleted draft has no binding left to read either, so the deleting rows expect false
        // here too.
        EXPECT_EQ(binding(draft).has_value(), row.bindingKept);
        EXPECT_EQ(!fs::exists(draft.dir), row.deleted);
    }
}

TEST_F(IosShareDraftsTest, oneCallDeletesEveryDraftOfACompletedSend) {
    const Draft first = commit({{"a.txt", "file"}}, "10000000-0000-4000-8000-000000000000");
    const Draft second = commit({{"b.txt", "file"}}, "20000000-0000-4000-8000-000000000000");
    const Draft other = commit({{"c.txt", "file"}}, "30000000-0000-4000-8000-000000000000");
    drafts.bind({first.id, second.id}, kTransferA);
    // The unbound draft is offered in the same call that deletes the two bound ones.
    EXPECT_EQ(offeredIds({sendJob(kTransferA, State::COMPLETED)}), std::vector<std::string>{other.id});
    EXPECT_FALSE(fs::exists(first.dir));
    EXPECT_FALSE(fs::exists(second.dir));
}

TEST_F(IosShareDraftsTest, aCancelledSendOffersItsDraftAgain) {
    const Draft draft = commit({{"a.txt", "file"}});
    drafts.bind({draft.id}, kTransferA);
    // While the job runs, the draft is hidden and its binding stays; the later call with the
    // cancelled state is what frees it.
    EXPECT_TRUE(offeredIds({sendJob(kTransferA, State::TRANSFERRING)}).empty());
    EXPECT_EQ(binding(draft), kTransferA);
    EXPECT_EQ(offeredIds({sendJob(kTransferA, State::CANCELLED)}), std::vector<std::string>{draft.id});
    EXPECT_FALSE(binding(draft).has_value());
}

TEST_F(IosShareDraftsTest, aDamagedBindingSkipsItsDraft) {
    struct Row {
        const char* name;
        std::string binding;
        std::string failure;
    };
    // An empty file or one above 128 bytes fails on its size, before its form matters. The 32
    // bytes of 0xFF have an accepted length but are not valid UTF-8.
    const std::vector<Row> rows{
        {"line feed after the id", kTransferA + "\n", "ArgumentError: invalid share transfer binding"},
        {"upper-case hex", std::string(32, 'A'), "ArgumentError: invalid share transfer binding"},
        {"uuid form", newId(), "ArgumentError: invalid share transfer binding"},
        {"empty", "", "ArgumentError: invalid share metadata"},
        {"longer than 128 bytes", std::string(129, 'a'), "ArgumentError: invalid share metadata"},
        {"not utf-8", std::string(32, '\xFF'), "CharacterCodingError: malformed utf-8 text"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(root);
        fs::create_directories(root);
        const Draft draft = commit({{"a.txt", "file"}});
        const Draft other = commit({{"b.txt", "file"}}, kLastId);
        // Written straight to disk, because bind would refuse these values.
        writeBinding(draft, row.binding);
        const auto [offered, log] = offeredWithLog();
        // No jobs are passed, and a valid binding would then be removed and its draft offered. A
        // damaged one must hide the draft instead.
        EXPECT_EQ(offered, std::vector<std::string>{other.id});
        EXPECT_EQ(log, skippedLine(draft.id, row.failure));
        // The unreadable binding stays on disk byte for byte.
        EXPECT_EQ(binding(draft), row.binding);
    }
}

TEST_F(IosShareDraftsTest, aRefusedDraftDoesNotStopTheDraftsAfterIt) {
    const Draft done = commit({{"a.txt", "file"}}, "10000000-0000-4000-8000-000000000000");
    Draft damaged = prepare({{"c.txt", "file"}}, "20000000-0000-4000-8000-000000000000");
    damaged.json["version"] = 2;
    damaged.write();
    const Draft unbound = commit({{"b.txt", "file"}}, "30000000-0000-4000-8000-000000000000");
    const Draft alsoDone = commit({{"d.txt", "file"}}, "40000000-0000-4000-8000-000000000000");
    drafts.bind({done.id, alsoDone.id}, kTransferA);
    // No job with this id is passed below, so the binding is dropped and the draft offered.
    writeBinding(unbound, kTransferB);

    // One call has to delete, skip, unbind and delete again, in the order of the ids, with the
    // refused draft second.
    const auto [offered, log] = offeredWithLog({sendJob(kTransferA, State::COMPLETED)});
    EXPECT_EQ(offered, std::vector<std::string>{unbound.id});
    EXPECT_EQ(log, skippedLine(damaged.id, "ArgumentError: share draft identity changed"));
    EXPECT_FALSE(fs::exists(done.dir));
    EXPECT_FALSE(fs::exists(alsoDone.dir)) << "drafts after the refused one still go through";
    EXPECT_FALSE(binding(unbound).has_value());
    EXPECT_TRUE(fs::exists(damaged.dir / "draft.json"));
}

TEST_F(IosShareDraftsTest, bindChecksTheIdFirstAndStopsAtTheFirstBadDraft) {
    const Draft first = commit({{"a.txt", "file"}}, "10000000-0000-4000-8000-000000000000");
    Draft broken = prepare({{"b.txt", "file"}}, "20000000-0000-4000-8000-000000000000");
    broken.json["owner"] = "someone.else";
    broken.write();

    // A UUID contains hyphens and so is no transfer id. The draft is valid here, and it must stay
    // unbound.
    EXPECT_EQ(failureOf([&] { drafts.bind({first.id}, newId()); }), "ArgumentError: invalid share transfer binding");
    EXPECT_FALSE(binding(first).has_value());
    EXPECT_EQ(failureOf([&] { drafts.bind({first.id}, "NOT-A-DRAFT"); }),
              "ArgumentError: invalid share transfer binding");
    // An id becomes part of a path, so one that climbs out of the root is refused by its form.
    EXPECT_EQ(failureOf([&] { drafts.bind({"../x"}, kTransferA); }), "ArgumentError: invalid share draft identity");

    EXPECT_EQ(failureOf([&] {
                  drafts.bind({first.id, broken.id}, kTransferA);
              }),
              "ArgumentError: share draft identity changed");
    // Binding several drafts is not all or nothing: those handled before the bad one keep their
    // new binding, and a caller has to unbind them if it gives up.
    EXPECT_EQ(binding(first), kTransferA);
    EXPECT_FALSE(binding(broken).has_value());

    // Binding again replaces the earlier transfer id without an unbind in between.
    drafts.bind({first.id}, kTransferB);
    EXPECT_EQ(binding(first), kTransferB);
    // Nothing left aside by the atomic write.
    EXPECT_EQ(std::distance(fs::directory_iterator(first.dir), fs::directory_iterator()), 3);
}

TEST_F(IosShareDraftsTest, unbindAndDiscard) {
    const Draft bound = commit({{"a.txt", "file"}});
    const Draft plain = commit({{"b.txt", "file"}});
    drafts.bind({bound.id}, kTransferA);
    // The first draft was never bound, which is no failure and does not keep the second from being
    // unbound.
    drafts.unbind({plain.id, bound.id});
    EXPECT_FALSE(binding(bound).has_value());
    EXPECT_TRUE(fs::exists(plain.dir / "draft.json"));
    EXPECT_EQ(failureOf([&] { drafts.unbind({"UPPER"}); }), "ArgumentError: invalid share draft identity");

    drafts.discard(plain.id);
    EXPECT_FALSE(fs::exists(plain.dir));
    // Discarding a draft that is already gone succeeds, so the call can be repeated.
    EXPECT_EQ(failureOf([&] { drafts.discard(plain.id); }), "none");
    // A single dot would name the root itself, and with it the other drafts.
    EXPECT_EQ(failureOf([&] { drafts.discard("."); }), "ArgumentError: invalid share draft identity");

    fs::remove(bound.dir / "draft.json");
    // The description is checked before anything is deleted, so a directory that cannot be
    // recognised as a draft keeps its items.
    EXPECT_EQ(failureOf([&] { drafts.discard(bound.id); }), "StateError: share metadata unavailable");
    EXPECT_TRUE(fs::exists(bound.dir / "items"));
}

TEST(IosShareDraftsFactoryTest, theContainerIsAPrivateDirectoryUnderTheDataHome) {
    // Must come before the factory call, which takes the data directory from the environment.
    tandrel::testing::TemporaryHome home;
    ::testing::internal::CaptureStderr();
    const auto drafts = iosShareDrafts();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "TANDREL_SHARE_GROUP available=true\n");
    ASSERT_NE(drafts, nullptr);
    const fs::path container = home.root() / "data" / std::string(appGroupIdentifier());
    EXPECT_EQ(drafts->root(), (container / "ShareDrafts").string());
    EXPECT_EQ(fs::status(container).permissions(), fs::perms::owner_all);
    // The factory makes the container but not the drafts directory inside it; a missing root is
    // valid and simply offers nothing.
    EXPECT_FALSE(fs::exists(container / "ShareDrafts"));

    std::ofstream(home.root() / "plain") << "x";
    // The data home is now a plain file, so no container can be created beneath it. The factory
    // then returns null and logs it rather than throwing, so callers must check the pointer.
    home.set("XDG_DATA_HOME", (home.root() / "plain").string());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(iosShareDrafts(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "TANDREL_SHARE_GROUP available=false\n");
}

} // namespace
} // namespace tandrel::ios
