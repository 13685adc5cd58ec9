#pragma once

#include "runtime/Failure.h"
#include "transfer/model/UnavailableContent.h"

#include <vector>

namespace tandrel::transfer {

// The preflight of a send found content that can no longer be read; carries what it found.
class ContentPreflightFailed : public runtime::Failure {
public:
    explicit ContentPreflightFailed(std::vector<UnavailableContent> unavailable)
        : Failure("selected content is no longer available"), unavailable_(std::move(unavailable)) {}

    const std::vector<UnavailableContent>& unavailable() const noexcept { return unavailable_; }
    std::string_view typeName() const noexcept override { return "ContentPreflightFailed"; }

private:
    std::vector<UnavailableContent> unavailable_;
};

} // namespace tandrel::transfer
