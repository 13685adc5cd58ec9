#pragma once

#include "TandrelShare/ShareInputItem.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tandrel::share {

// What `tandrel-share [--text METİN] [--url ADRES] [--] [YOL...]` was asked to share, in the
// order of the command line.
struct ShareArgument {
    enum class Type { PATH, URL, TEXT };

    Type type;
    QString value;

    friend bool operator==(const ShareArgument&, const ShareArgument&) = default;
};

struct ShareArguments {
    bool help = false;
    std::vector<ShareArgument> items;
    // A usage error, in the user's language; set when the command line cannot be used.
    std::optional<QString> error;
};

// `arguments` excludes the program name.
ShareArguments parseShareArguments(const QStringList& arguments);

QString shareUsage();

// The host's input items: each path and URL is one item with one attachment, each text an item
// with content text only. Relative paths are taken from `currentDirectory`, without resolving
// symbolic links or "..".
std::vector<ShareInputItem> shareInputItems(const std::vector<ShareArgument>& items, const QString& currentDirectory);

} // namespace tandrel::share
