/*
 * Drives a ShareContentLoader with fake providers and checks what it asks of them, what it reports
 * and what ends up in the draft. FakeProvider hands its preset values to the loader's handlers,
 * Outcome gathers progress and completion under a lock, and the stored entries are read back from
 * draft.json after the session is committed. Reports may come from the loader's threads, so tests
 * wait with waitDone() before they read the outcome's fields without the lock. The cancel tests
 * also steer when a delivery happens, through `afterDelivery` and `deferred`.
 */
#include "ShareTestSupport.h"

#include "TandrelShare/ShareContentLoader.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/ShareDraftStore.h"
#include "TandrelShare/UniformType.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace tandrel::share {
namespace {

using namespace testing;
using Kind = ShareDraftError::Kind;
namespace ut = uniform_type;

// Keeps the text beside the parsed QUrl, so a test can tell whether the link was stored as given
// or in QUrl's own spelling.
LoadedUrl link(const QString& text) {
    return {QUrl(text), text};
}

// A provider that hands over fixed values and records what was asked of it. With `deferred`, a
// load keeps its handler until the test delivers it.
class FakeProvider final : public ShareItemProvider {
public:
    explicit FakeProvider(QStringList types) : types_(std::move(types)) {}

    // The values to deliver are read when the delivery runs and are not guarded by the mutex, so a
    // test sets them before it calls load. One left unset is delivered as none with a null error,
    // which is how the table plays a provider that succeeds but hands over nothing.
    std::optional<QUrl> file;
    std::optional<LoadedUrl> url;
    std::optional<QString> text;
    std::optional<QString> suggested;
    std::exception_ptr error;
    bool deferred = false;
    // Runs on the loading thread after the handler has returned but before the load call itself
    // returns, so the loader does not yet hold this load's progress object.
    std::function<void()> afterDelivery;

    QStringList registeredTypeIdentifiers() const override { return types_; }
    std::optional<QString> suggestedName() const override { return suggested; }

    std::shared_ptr<ShareLoadProgress> loadFileRepresentation(const QString& type, FileHandler handler) override {
        // The type goes into the record, so a test sees which representation was chosen and not
        // only that a file was asked for.
        record(QStringLiteral("file:") + type);
        return start([this, handler] { handler(error, file); });
    }
    std::shared_ptr<ShareLoadProgress> loadUrl(UrlHandler handler) override {
        record(QStringLiteral("url"));
        return start([this, handler] { handler(error, url); });
    }
    std::shared_ptr<ShareLoadProgress> loadText(TextHandler handler) override {
        record(QStringLiteral("text"));
        return start([this, handler] { handler(error, text); });
    }

    QStringList loads() const {
        const std::lock_guard lock(mutex_);
        return loads_;
    }
    // The same object is returned from each load, so a cancel by the loader can be seen here.
    std::shared_ptr<ShareLoadProgress> progress() const { return progress_; }
    // Plays the platform's late answer to a deferred load. Call it only once holding() is true,
    // since calling an empty std::function throws.
    void deliver() {
        std::function<void()> delivery;
        {
            const std::lock_guard lock(mutex_);
            // Taken out under the lock but called after it is released: the mutex is not
            // recursive, so a handler that led back into this provider would otherwise deadlock.
            delivery = std::move(held_);
        }
        delivery();
    }
    bool holding() const {
        const std::lock_guard lock(mutex_);
        return static_cast<bool>(held_);
    }

private:
    void record(const QString& load) {
        const std::lock_guard lock(mutex_);
        loads_.append(load);
    }
    // Without `deferred` the handler runs inside the load call, so the loader must cope with an
    // answer that comes before it has the progress object. With it, the handler is only stored and
    // the call returns at once.
    std::shared_ptr<ShareLoadProgress> start(std::function<void()> delivery) {
        if (deferred) {
            const std::lock_guard lock(mutex_);
            held_ = std::move(delivery);
        } else {
            delivery();
            if (afterDelivery) {
                afterDelivery();
            }
        }
        return progress_;
    }

    QStringList types_;
    std::shared_ptr<ShareLoadProgress> progress_ = std::make_shared<ShareLoadProgress>();
    // Mutable so that the const readers loads() and holding() can lock it. It is needed because
    // the loader may record a load on one thread while the test asks on another.
    mutable std::mutex mutex_;
    QStringList loads_;
    std::function<void()> held_;
};

// Collects the loader's reports from its threads. It outlives the loader that reports to it
// (declared before it), so no late report reaches a destroyed outcome.
struct Outcome {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> progress;
    // A count and not a flag, so a completion reported twice would show.
    int completions = 0;
    std::exception_ptr error;
    // No real count is negative, so -1 means that no completion has set it.
    int count = -1;

    // The callback holds a pointer to this outcome, which must therefore stay where it is until
    // the loader is done with it.
    ShareContentLoader::Progress onProgress() {
        return [this](int index, int total) {
            const std::lock_guard lock(mutex);
            progress.emplace_back(index, total);
        };
    }
    ShareContentLoader::Completion onCompletion() {
        // Notified under the lock: once a waiter sees the completion, nothing here touches the
        // outcome again, and the test may destroy it.
        return [this](std::exception_ptr failure, int stored) {
            const std::lock_guard lock(mutex);
            ++completions;
            error = failure;
            count = stored;
            changed.notify_all();
        };
    }
    bool waitDone() {
        std::unique_lock lock(mutex);
        // The condition is tested before the first wait, so a completion that came earlier is not
        // missed. After ten seconds without one the result is false.
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return completions > 0; });
    }
    // Rethrows the stored error to learn its type. An error that is not a ShareDraftError gives
    // none, which equals no Kind. Call it only after a failure: rethrowing a null exception_ptr is
    // undefined.
    std::optional<Kind> errorKind() {
        try {
            std::rethrow_exception(error);
        } catch (const ShareDraftError& failure) {
            return failure.kind();
        } catch (...) {
            return std::nullopt;
        }
    }
};

// Gives each test a session in its own temporary home, a loader that writes to it and one outcome.
class ShareContentLoaderTest : public ::testing::Test {
protected:
    ShareContentLoaderTest()
        : session_(ShareDraftStore(QString::fromStdString((home_.data() / "group").string())).begin()),
          loader_(session_) {}

    QUrl sourceUrl(const std::string& name, const std::string& content = "content") {
        writeFile(home_.source() / name, content);
        return QUrl::fromLocalFile(QString::fromStdString((home_.source() / name).string()));
    }
    QUrl folderUrl(const std::string& name) {
        fs::create_directories(home_.source() / name);
        return QUrl::fromLocalFile(QString::fromStdString((home_.source() / name).string()));
    }

    // (kind, name) of every entry of the committed draft.
    std::vector<std::pair<QString, QString>> committedEntries() {
        const QString id = session_->commit();
        const QJsonObject draft =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(home_.data() / "group" / "ShareDrafts" /
                                                                       id.toStdString() / "draft.json")))
                .object();
        std::vector<std::pair<QString, QString>> entries;
        for (const QJsonValue& entry : draft[QStringLiteral("entries")].toArray()) {
            entries.emplace_back(entry[QStringLiteral("kind")].toString(), entry[QStringLiteral("name")].toString());
        }
        return entries;
    }

    // The fixture has a single outcome, so a second load in the same test would add its progress
    // and completion to those of the first.
    Outcome& load(std::vector<std::shared_ptr<ShareItemProvider>> providers) {
        loader_.load(std::move(providers), outcome_.onProgress(), outcome_.onCompletion());
        return outcome_;
    }

    // The order of these members matters: they are destroyed from last to first, so the loader
    // goes before the outcome and the session it uses, and the files go last.
    TemporaryHome home_;
    std::shared_ptr<ShareDraftSession> session_;
    Outcome outcome_;
    ShareContentLoader loader_;
};

TEST_F(ShareContentLoaderTest, ProvidersAreStoredInOrderWithProgressAfterEach) {
    auto first = std::make_shared<FakeProvider>(QStringList{ut::kPlainText});
    first->text = QStringLiteral("bir");
    auto second = std::make_shared<FakeProvider>(QStringList{ut::kUrl});
    second->url = link(QStringLiteral("https://example.com/iki"));
    auto third = std::make_shared<FakeProvider>(QStringList{ut::kData});
    third->file = sourceUrl("üç.bin");

    Outcome& outcome = load({first, second, third});
    ASSERT_TRUE(outcome.waitDone());
    EXPECT_EQ(outcome.error, nullptr);
    EXPECT_EQ(outcome.count, 3);
    // One report comes before the first provider and one after each stored one, so three providers
    // give four reports.
    EXPECT_EQ(outcome.progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    // Text and links get fixed names from the code under test, while the file keeps the name of
    // its source.
    EXPECT_EQ(committedEntries(),
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("text"), QStringLiteral("Metin.txt")},
                                                        {QStringLiteral("link"), QStringLiteral("Bağlantı.txt")},
                                                        {QStringLiteral("file"), QStringLiteral("üç.bin")}}));
}

TEST_F(ShareContentLoaderTest, AnEmptyListFailsAtOnceWithoutProgress) {
    Outcome& outcome = load({});
    // Read without waitDone() on purpose: the completion must already have come when load returns.
    EXPECT_EQ(outcome.completions, 1) << "on the calling thread";
    EXPECT_EQ(outcome.errorKind(), Kind::EMPTY);
    EXPECT_TRUE(outcome.progress.empty());
}

TEST_F(ShareContentLoaderTest, TheFirstFailureEndsTheLoading) {
    auto failing = std::make_shared<FakeProvider>(QStringList{ut::kPlainText});
    failing->error = std::make_exception_ptr(std::runtime_error("provider failed"));
    auto untouched = std::make_shared<FakeProvider>(QStringList{ut::kPlainText});
    untouched->text = QStringLiteral("never");

    Outcome& outcome = load({failing, untouched});
    ASSERT_TRUE(outcome.waitDone());
    // Two exception_ptr are equal only when they refer to the same exception object, so wrapping
    // the error in another would fail here.
    EXPECT_EQ(outcome.error, failing->error) << "the provider's own error is handed on";
    // {0, 2} alone shows that the failed provider was not counted as done.
    EXPECT_EQ(outcome.progress, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_TRUE(untouched->loads().isEmpty());
}

// Each row lists the types a provider registers, the single load expected from them and the entry
// that should result. The first row names kFileUrl before kImage and still expects the image, so
// the order of registration does not decide.
TEST_F(ShareContentLoaderTest, EachProviderIsLoadedAsItsBestRepresentation) {
    struct Row {
        const char* name;
        QStringList types;
        std::function<void(FakeProvider&)> fill;
        QString load;
        std::optional<std::pair<QString, QString>> stored; // none: fails with unsupportedSource
    };
    const Row rows[] = {
        {"image and file URL give a photo from the image file",
         {ut::kFileUrl, ut::kImage},
         [&](FakeProvider& p) { p.file = sourceUrl("resim.heic"); },
         QStringLiteral("file:public.image"),
         std::pair{QStringLiteral("photo"), QStringLiteral("resim.heic")}},
        {"folder",
         {ut::kFolder, ut::kFileUrl},
         [&](FakeProvider& p) { p.file = folderUrl("Albüm"); },
         QStringLiteral("file:public.folder"),
         std::pair{QStringLiteral("folder"), QStringLiteral("Albüm")}},
        {"movie",
         {ut::kMovie},
         [&](FakeProvider& p) { p.file = sourceUrl("film.mov"); },
         QStringLiteral("file:public.movie"),
         std::pair{QStringLiteral("video"), QStringLiteral("film.mov")}},
        {"web URL as a link",
         {ut::kUrl},
         [](FakeProvider& p) { p.url = link(QStringLiteral("https://örnek.com.tr/çağrı?q=a%20b")); },
         QStringLiteral("url"),
         std::pair{QStringLiteral("link"), QStringLiteral("Bağlantı.txt")}},
        {"file URL of a directory as a folder",
         {ut::kFileUrl},
         [&](FakeProvider& p) {
             // The only type registered is kFileUrl, so the folder kind can come only from looking
             // at what the URL points to; the next row gives the same type with a regular file and
             // expects "file".
             p.url = LoadedUrl{folderUrl("Klasör"), {}};
         },
         QStringLiteral("url"),
         std::pair{QStringLiteral("folder"), QStringLiteral("Klasör")}},
        {"file URL of a file",
         {ut::kFileUrl},
         [&](FakeProvider& p) {
             p.url = LoadedUrl{sourceUrl("belge.pdf"), {}};
         },
         QStringLiteral("url"),
         std::pair{QStringLiteral("file"), QStringLiteral("belge.pdf")}},
        {"text",
         {ut::kPlainText},
         [](FakeProvider& p) { p.text = QStringLiteral("merhaba"); },
         QStringLiteral("text"),
         std::pair{QStringLiteral("text"), QStringLiteral("Metin.txt")}},
        {"first known data type",
         {QStringLiteral("com.example.private"), ut::kData},
         [&](FakeProvider& p) { p.file = sourceUrl("veri.bin"); },
         QStringLiteral("file:public.data"),
         std::pair{QStringLiteral("file"), QStringLiteral("veri.bin")}},
        {"URL load handing over no URL", {ut::kUrl}, [](FakeProvider&) {}, QStringLiteral("url"), std::nullopt},
        {"file load handing over no file",
         {ut::kImage},
         [](FakeProvider&) {},
         QStringLiteral("file:public.image"),
         std::nullopt},
        {"nothing that conforms to data",
         {QStringLiteral("com.example.private"), ut::kDirectory},
         [](FakeProvider&) {},
         QString(),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Shadows nothing of the fixture's but replaces it: each row needs a fresh session,
        // because a failed or committed one cannot serve the next row, and because the entry is
        // read at index 0. The sources still lie in the fixture's home.
        TemporaryHome home;
        auto session = ShareDraftStore(QString::fromStdString(home.data().string())).begin();
        Outcome outcome;
        ShareContentLoader loader(session);
        auto provider = std::make_shared<FakeProvider>(row.types);
        row.fill(*provider);
        loader.load({provider}, outcome.onProgress(), outcome.onCompletion());
        ASSERT_TRUE(outcome.waitDone());
        // Comparing the whole list proves that exactly one load was made, or none for the row
        // without a usable type; a second attempt with another type would fail.
        EXPECT_EQ(provider->loads(), row.load.isEmpty() ? QStringList{} : QStringList{row.load});
        if (!row.stored) {
            EXPECT_EQ(outcome.errorKind(), Kind::UNSUPPORTED_SOURCE);
            continue;
        }
        ASSERT_EQ(outcome.error, nullptr);
        const QString id = session->commit();
        const fs::path draft = home.data() / "ShareDrafts" / id.toStdString();
        const QJsonObject entry = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(draft / "draft.json")))
                                      .object()[QStringLiteral("entries")]
                                      .toArray()[0]
                                      .toObject();
        EXPECT_EQ(entry[QStringLiteral("kind")].toString(), row.stored->first);
        EXPECT_EQ(entry[QStringLiteral("name")].toString(), row.stored->second);
        // Applies to the web link row alone. Its address has both raw non-ASCII letters and the
        // escape %20, so a pass through QUrl's encoding or decoding would change the bytes.
        if (row.stored->second == QStringLiteral("Bağlantı.txt")) {
            EXPECT_EQ(readFile(draft / entry[QStringLiteral("path")].toString().toStdString()),
                      "https://örnek.com.tr/çağrı?q=a%20b")
                << "the link as it was shared: no punycode, escapes neither added nor decoded";
        }
    }
}

// The stored name is the suggestion when there is one, with the source's extension added only if
// the suggestion has none: "Tatil" from IMG_1.jpeg becomes "Tatil.jpeg", while "Tatil.png" from
// IMG_2.jpeg stays as it is.
TEST_F(ShareContentLoaderTest, SuggestedNamesBorrowTheSourceExtension) {
    struct Row {
        const char* name;
        std::optional<QString> suggested;
        std::string source;
        QString stored;
    };
    const Row rows[] = {
        {"no extension takes the source's", QStringLiteral("Tatil"), "IMG_1.jpeg", QStringLiteral("Tatil.jpeg")},
        {"own extension kept even when it differs", QStringLiteral("Tatil.png"), "IMG_2.jpeg",
         QStringLiteral("Tatil.png")},
        {"source without extension", QStringLiteral("Tatil"), "IMG_3", QStringLiteral("Tatil")},
        {"empty suggestion uses the source name", QString(), "IMG_4.jpeg", QStringLiteral("IMG_4.jpeg")},
        {"no suggestion uses the source name", std::nullopt, "IMG_5.jpeg", QStringLiteral("IMG_5.jpeg")},
    };
    // All rows go through one load, and entries keep the order of the providers, so entry i
    // belongs to row i. The five expected names differ, so the result does not depend on how equal
    // names are treated.
    std::vector<std::shared_ptr<ShareItemProvider>> providers;
    for (const Row& row : rows) {
        auto provider = std::make_shared<FakeProvider>(QStringList{ut::kImage});
        provider->file = sourceUrl(row.source);
        provider->suggested = row.suggested;
        providers.push_back(provider);
    }
    Outcome& outcome = load(providers);
    ASSERT_TRUE(outcome.waitDone());
    ASSERT_EQ(outcome.error, nullptr);
    const auto entries = committedEntries();
    // Must stop the test on a mismatch, since the loop below indexes `rows` by the number of
    // entries.
    ASSERT_EQ(entries.size(), std::size(rows));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(entries[i].second, rows[i].stored);
    }
}

TEST_F(ShareContentLoaderTest, CancelBetweenProvidersEndsAtTheNextStep) {
    auto first = std::make_shared<FakeProvider>(QStringList{ut::kPlainText});
    first->text = QStringLiteral("bir");
    // Cancels when the first text has been handed over but loadText has not returned, the narrow
    // moment between two providers.
    first->afterDelivery = [this] { loader_.cancel(); };
    auto second = std::make_shared<FakeProvider>(QStringList{ut::kPlainText});
    second->text = QStringLiteral("iki");

    Outcome& outcome = load({first, second});
    ASSERT_TRUE(outcome.waitDone());
    EXPECT_EQ(outcome.errorKind(), Kind::CANCELLED);
    // There is no {1, 2}: the text was delivered, yet the provider is not reported as done after
    // the cancel.
    EXPECT_EQ(outcome.progress, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_TRUE(first->progress()->isCancelled()) << "the load in flight when cancelled is cancelled";
    EXPECT_TRUE(second->loads().isEmpty());
    // The cancel must reach the session as well, so that nothing loaded so far can still be
    // committed.
    expectShareError(Kind::CANCELLED, [&] { session_->commit(); });
}

TEST_F(ShareContentLoaderTest, CancelDuringALoadCancelsItAndTheSession) {
    auto provider = std::make_shared<FakeProvider>(QStringList{ut::kImage});
    provider->file = sourceUrl("late.jpeg");
    provider->deferred = true;
    Outcome& outcome = load({provider});
    // Waits until the load is in flight; a cancel before that would test the case between steps
    // instead.
    ASSERT_TRUE(processEventsUntil([&] { return provider->holding(); }));
    loader_.cancel();
    // Polled, because the cancel need not have reached the provider by the time cancel() returns.
    ASSERT_TRUE(processEventsUntil([&] { return provider->progress()->isCancelled(); }));
    provider->deliver(); // the platform still delivers: the append finds the session cancelled
    ASSERT_TRUE(outcome.waitDone());
    EXPECT_EQ(outcome.errorKind(), Kind::CANCELLED);
    // The cancel and the late delivery could each lead to a completion; only one may be reported.
    EXPECT_EQ(outcome.completions, 1);
    // The pending directory is checked after an explicit abort, so the test does not claim that
    // cancelling alone removes it.
    session_->abort();
    EXPECT_FALSE(fs::exists(session_->pending()));
}

} // namespace
} // namespace tandrel::share
