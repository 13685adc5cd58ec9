#pragma once

#include "transfer/files/IosDescriptor.h"
#include "transfer/files/IosFileInfo.h"
#include "transfer/model/AssetReader.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::transfer {

// Reads one picked regular file front to back, only while it is the file that was picked: its
// version must equal the expected one at open and whenever the end is reached, both for the
// open descriptor and for whatever the file's path names at that moment. One consumer; `close`
// is not called while a read runs.
class IosSourceReader final : public AssetReader {
public:
    // The facts of whatever the file's path names now, or none.
    using CurrentInfo = std::function<std::optional<IosFileInfo>()>;

    static constexpr std::int32_t kMaxRead = 1'048'576;

    // Checks the open file and takes over its descriptor; on a failure the descriptor is closed.
    // ContentAccessException UNAVAILABLE "regular file required" or SOURCE_CHANGED "source
    // changed after selection"; the failures of fstat and of `current` pass on.
    static std::unique_ptr<AssetReader> open(IosDescriptor file, std::optional<std::string> version,
                                             CurrentInfo current);

    std::int32_t read(std::span<std::uint8_t> buffer, std::int32_t offset, std::int32_t length,
                      std::stop_token stop) override;
    void close() override;

private:
    IosSourceReader(IosDescriptor file, std::string version, CurrentInfo current);

    bool unchanged() const;

    IosDescriptor file_;
    std::string version_;
    CurrentInfo current_;
    bool closed_ = false;
};

} // namespace tandrel::transfer
