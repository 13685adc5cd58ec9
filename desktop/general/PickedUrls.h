#pragma once

#include "transfer/files/PickedUrl.h"

#include <QUrl>

#include <vector>

// A picked or shared URL as the file content access reads it.
namespace tandrel::ios {

transfer::PickedUrl pickedUrl(const QUrl& url);
std::vector<transfer::PickedUrl> pickedUrls(const std::vector<QUrl>& urls);

} // namespace tandrel::ios
