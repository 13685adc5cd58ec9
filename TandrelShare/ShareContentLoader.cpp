/*
 * Stores a list of providers in the draft session, one at a time. load queues step 0 through next;
 * a step starts one provider's load, and the done callback of that load queues the following step.
 * A provider must therefore call its handler exactly once: a second call would start a second
 * chain, and no call would leave the loading without an end. Steps, handlers and loader share one
 * State, and failures reach completion as an exception_ptr.
 */
#include "TandrelShare/ShareContentLoader.h"

#include "TandrelShare/SerialQueue.h"
#include "TandrelShare/ShareDraftError.h"
#include "TandrelShare/ShareDraftSession.h"
#include "TandrelShare/UniformType.h"

#include <array>
#include <mutex>
#include <utility>

namespace tandrel::share {

// Queued steps and load handlers hold this too, so the queue's own thread may be the one that
// releases it last; SerialQueue's destructor allows for that.
struct ShareContentLoader::State {
    explicit State(std::shared_ptr<ShareDraftSession> draftSession) : session(std::move(draftSession)) {}

    std::shared_ptr<ShareDraftSession> session;
    std::mutex lock;
    bool cancelled = false;                      // guarded by lock
    std::shared_ptr<ShareLoadProgress> progress; // guarded by lock
    // Last, so that it is gone (its thread joined) before the fields its steps use.
    SerialQueue queue;
};

namespace {

using State = ShareContentLoader::State;
using ItemDone = std::function<void(std::exception_ptr error)>;

std::exception_ptr unsupported() {
    return std::make_exception_ptr(ShareDraftError(ShareDraftError::Kind::UNSUPPORTED_SOURCE));
}

// Turns what a session call throws into a value for done. Otherwise the exception would escape
// through the handler into the provider, and neither the next step nor completion would be
// reached.
template <typename Step> std::exception_ptr attempt(Step&& step) {
    try {
        step();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// The extension of a name's last path component; a leading dot starts no extension.
QString pathExtension(const QString& path) {
    const QString last = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // .profile has its dot at 0 and gives nothing; a.tar.gz gives gz.
    return dot > 0 ? last.mid(dot + 1) : QString();
}

// Adds the source's extension only when the suggested name has none: Tatil with the source
// /x/a.jpg gives Tatil.jpg, but Tatil.png stays as it is. Without a suggestion it returns nullopt,
// and appendFile takes the source's last component.
std::optional<QString> chooseName(const ShareItemProvider& provider, const QUrl& source) {
    const std::optional<QString> suggested = provider.suggestedName();
    if (!suggested || suggested->isEmpty()) {
        return std::nullopt;
    }
    const QString sourceExtension = pathExtension(source.path());
    if (pathExtension(*suggested).isEmpty() && !sourceExtension.isEmpty()) {
        return *suggested + QLatin1Char('.') + sourceExtension;
    }
    return suggested;
}

std::shared_ptr<ShareLoadProgress> loadFile(const std::shared_ptr<State>& state,
                                            const std::shared_ptr<ShareItemProvider>& provider, const QString& type,
                                            SharedContentKind kind, ItemDone done) {
    return provider->loadFileRepresentation(type, [state, provider, kind, done = std::move(done)](
                                                      std::exception_ptr error, const std::optional<QUrl>& file) {
        if (error) {
            done(error);
        } else if (!file) {
            done(unsupported());
        } else {
            done(attempt([&] { state->session->appendFile(*file, kind, chooseName(*provider, *file)); }));
        }
    });
}

// Picks one way to load a provider, and the order matters. An image file offers both an image type
// and its file URL, so testing the media types first is what stores it as PHOTO; the URL branch
// would store it as FILE. done may be called before this returns.
std::shared_ptr<ShareLoadProgress> loadItem(const std::shared_ptr<State>& state,
                                            const std::shared_ptr<ShareItemProvider>& provider, ItemDone done) {
    const std::array<std::pair<const QString*, SharedContentKind>, 3> media{{
        {&uniform_type::kFolder, SharedContentKind::FOLDER},
        {&uniform_type::kImage, SharedContentKind::PHOTO},
        {&uniform_type::kMovie, SharedContentKind::VIDEO},
    }};
    for (const auto& [type, kind] : media) {
        if (provider->hasItemConformingTo(*type)) {
            return loadFile(state, provider, *type, kind, std::move(done));
        }
    }
    if (provider->hasItemConformingTo(uniform_type::kFileUrl) || provider->hasItemConformingTo(uniform_type::kUrl)) {
        return provider->loadUrl([state, provider, done = std::move(done)](std::exception_ptr error,
                                                                           const std::optional<LoadedUrl>& loaded) {
            if (error) {
                done(error);
            } else if (!loaded) {
                done(unsupported());
            } else if (loaded->url.isLocalFile()) {
                done(attempt([&] {
                    state->session->appendFile(loaded->url, SharedContentKind::FILE,
                                               chooseName(*provider, loaded->url));
                }));
            } else {
                done(attempt([&] { state->session->appendText(loaded->text, true); }));
            }
        });
    }
    if (provider->canLoadText()) {
        return provider->loadText(
            [state, done = std::move(done)](std::exception_ptr error, const std::optional<QString>& text) {
                if (error) {
                    done(error);
                } else if (!text) {
                    done(unsupported());
                } else {
                    done(attempt([&] { state->session->appendText(*text, false); }));
                }
            });
    }
    // The last resort, for a provider that offers neither media, URL nor text: the first
    // registered type that is known and conforms to data is stored as a plain file.
    for (const QString& type : provider->registeredTypeIdentifiers()) {
        if (uniform_type::isKnown(type) && uniform_type::conformsTo(type, uniform_type::kData)) {
            return loadFile(state, provider, type, SharedContentKind::FILE, std::move(done));
        }
    }
    done(unsupported());
    return nullptr;
}

// Queues one step. With two providers, progress gets (0, 2), (1, 2) and (2, 2), and that last step
// completes with a count of 2.
void next(const std::shared_ptr<State>& state, std::shared_ptr<const ShareContentLoader::Providers> providers,
          int index, ShareContentLoader::Progress progress, ShareContentLoader::Completion completion) {
    state->queue.dispatch([state, providers = std::move(providers), index, progress = std::move(progress),
                           completion = std::move(completion)] {
        {
            // Tested at the final step too, so a cancel that comes after the last item was stored
            // still ends in CANCELLED.
            const std::lock_guard lock(state->lock);
            if (state->cancelled) {
                completion(std::make_exception_ptr(ShareDraftError(ShareDraftError::Kind::CANCELLED)), 0);
                return;
            }
        }
        const int total = static_cast<int>(providers->size());
        progress(index, total);
        if (index == total) {
            completion(nullptr, index);
            return;
        }
        std::shared_ptr<ShareLoadProgress> load =
            loadItem(state, (*providers)[static_cast<std::size_t>(index)],
                     [state, providers, index, progress, completion](std::exception_ptr error) {
                         if (error) {
                             completion(error, 0);
                         } else {
                             next(state, providers, index + 1, progress, completion);
                         }
                     });
        // A cancel may come after the load began but before it is stored here; cancel() then saw
        // the previous progress, so the flag is tested again. A step that the handler has already
        // queued can't overtake this, because the queue runs it after this task ends.
        const std::lock_guard lock(state->lock);
        state->progress = load;
        if (state->cancelled && load) {
            load->cancel();
        }
    });
}

} // namespace

ShareContentLoader::ShareContentLoader(std::shared_ptr<ShareDraftSession> session)
    : state_(std::make_shared<State>(std::move(session))) {}

// Dropping the loader does not stop a load under way, as the queued step or the handler keeps
// State alive; cancel does.
ShareContentLoader::~ShareContentLoader() = default;

void ShareContentLoader::load(Providers providers, Progress progress, Completion completion) {
    if (providers.empty()) {
        completion(std::make_exception_ptr(ShareDraftError(ShareDraftError::Kind::EMPTY)), 0);
        return;
    }
    next(state_, std::make_shared<const Providers>(std::move(providers)), 0, std::move(progress),
         std::move(completion));
}

void ShareContentLoader::cancel() {
    std::shared_ptr<ShareLoadProgress> load;
    {
        const std::lock_guard lock(state_->lock);
        // The flag is never cleared, so a cancelled loader stays cancelled.
        state_->cancelled = true;
        load = state_->progress;
    }
    // Makes a copy in progress stop at its next check; cancelling the load below is for a provider
    // that is still working.
    state_->session->cancel();
    if (load) {
        load->cancel();
    }
}

} // namespace tandrel::share
