#pragma once

#include "TandrelShare/ShareInputItem.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>
#include <vector>

namespace tandrel::share {

// What `tandrel-share [--text METİN] [--url ADRES] [--] [YOL...]` was asked to share, in the
// order of the command line. Values are the argument's bytes: a path is used as it is, a text or
// URL is read as UTF-8.
struct ShareArgument {
    enum class Type { PATH, URL, TEXT };

    Type type;
    QByteArray value;

    friend bool operator==(const ShareArgument&, const ShareArgument&) = default;
};

struct ShareArguments {
    bool help = false;
    std::vector<ShareArgument> items;
    // A usage error, in the user's language; set when the command line cannot be used.
    std::optional<QString> error;
};

// `arguments` excludes the program name.
ShareArguments parseShareArguments(const QByteArrayList& arguments);

QString shareUsage();

// The host's input items: each path and URL is one item with one attachment, each text an item
// with content text only. Relative paths are taken from `currentDirectory` (file-system bytes),
// without resolving symbolic links or "..".
std::vector<ShareInputItem> shareInputItems(const std::vector<ShareArgument>& items,
                                            const QByteArray& currentDirectory);

} // namespace tandrel::share
