#pragma once

#include "TandrelShare/ShareItemProvider.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tandrel::share {

// One item the host hands to the extension: its attachments, or else its content text.
struct ShareInputItem {
    std::vector<std::shared_ptr<ShareItemProvider>> attachments;
    std::optional<QString> contentText;
};

} // namespace tandrel::share
