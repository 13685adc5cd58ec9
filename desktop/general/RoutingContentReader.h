#pragma once

#include "transfer/model/ContentReader.h"

#include <memory>

namespace tandrel::ios {

// The general mode's content reader: a token that begins with "inline:" (that case exactly) goes
// to the inline text and link access, every other one to the picked files' access; results and
// failures come back unchanged.
class RoutingContentReader final : public transfer::ContentReader {
public:
    RoutingContentReader(std::shared_ptr<transfer::ContentReader> inlineAccess,
                         std::shared_ptr<transfer::ContentReader> files)
        : inline_(std::move(inlineAccess)), files_(std::move(files)) {}

    transfer::ContentReference retain(const transfer::ContentReference& reference, std::stop_token stop) override;
    std::unique_ptr<transfer::AssetReader> open(const transfer::ContentReference& reference,
                                                std::stop_token stop) override;
    std::unique_ptr<transfer::AssetReader> openSelected(const transfer::ContentReference& selected,
                                                        std::stop_token stop) override;

private:
    transfer::ContentReader& route(const transfer::ContentReference& reference) const;

    std::shared_ptr<transfer::ContentReader> inline_;
    std::shared_ptr<transfer::ContentReader> files_;
};

} // namespace tandrel::ios
