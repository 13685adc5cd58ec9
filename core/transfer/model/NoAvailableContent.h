#pragma once

#include "runtime/Failure.h"
#include "transfer/model/UnavailableContent.h"

#include <vector>

namespace tandrel::transfer {

// A pick that yielded nothing readable but something unavailable; carries the unavailable items.
class NoAvailableContent : public runtime::Failure {
public:
    explicit NoAvailableContent(std::vector<UnavailableContent> unavailable)
        : Failure("selected content is unavailable"), unavailable_(std::move(unavailable)) {}

    const std::vector<UnavailableContent>& unavailable() const noexcept { return unavailable_; }
    std::string_view typeName() const noexcept override { return "NoAvailableContent"; }

private:
    std::vector<UnavailableContent> unavailable_;
};

} // namespace tandrel::transfer
