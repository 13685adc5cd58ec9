#pragma once

#include <memory>

class QObject;
class QQmlEngine;

namespace tandrel::share {

class ShareViewController;

// Builds the share window bound to `controller`; nullptr when the window cannot be built (the
// engine has reported why).
std::unique_ptr<QObject> createShareWindow(QQmlEngine& engine, ShareViewController* controller);

} // namespace tandrel::share
