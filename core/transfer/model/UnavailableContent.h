#pragma once

#include "transfer/model/ContentAccessFailure.h"

#include <string>

namespace tandrel::transfer {

// A picked item that could not be read, kept so the user can be told which.
class UnavailableContent {
public:
    UnavailableContent(std::string name, ContentAccessFailure reason);

    const std::string& name() const noexcept { return name_; }
    ContentAccessFailure reason() const noexcept { return reason_; }

    bool operator==(const UnavailableContent&) const = default;

private:
    std::string name_;
    ContentAccessFailure reason_;
};

} // namespace tandrel::transfer
