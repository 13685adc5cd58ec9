/*
 * Turns scene events into calls on the window, the transfer stack and the URL route; links from
 * launch and from later both end in handleUrls.
 */
#include "desktop/shell/SceneDelegate.h"

#include <utility>

namespace tandrel::ios {

SceneDelegate::SceneDelegate(SceneTransfers& transfers, std::function<std::unique_ptr<QWindow>()> makeWindow,
                             std::function<void(const std::string&)> route, QObject* parent)
    : QObject(parent), transfers_(transfers), makeWindow_(std::move(makeWindow)), route_(std::move(route)) {}

void SceneDelegate::willConnect(const std::vector<std::string>& urls) {
    // The factory may give no window: the stack still starts and the URLs are still routed.
    window_ = makeWindow_();
    if (window_) {
        window_->show();
        window_->requestActivate();
    }
    transfers_.start();
    handleUrls(urls);
}

void SceneDelegate::openUrlContexts(const std::vector<std::string>& urls) {
    if (window_) {
        // A second launch without links means "show me the app".
        window_->show();
        window_->raise();
        window_->requestActivate();
    }
    handleUrls(urls);
}

void SceneDelegate::didBecomeActive() {
    transfers_.activate();
}

Job SceneDelegate::didEnterBackground() {
    return transfers_.background();
}

void SceneDelegate::handleUrls(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        // Empty texts are skipped: {"", "a"} routes only "a", and a list of empty ones routes
        // nothing.
        if (!url.empty()) {
            route_(url);
        }
    }
}

} // namespace tandrel::ios
