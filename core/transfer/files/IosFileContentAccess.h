#pragma once

#include "transfer/files/FileAccessPlatform.h"
#include "transfer/files/PickedUrl.h"
#include "transfer/model/ContentReader.h"
#include "transfer/model/SelectedContent.h"
#include "transfer/model/TransferContentKind.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::transfer {

class IosDescriptor;
class IosFiles;
class IosFileInfo;
class ContentManifestBuilder;
class OneMessageMeasure;

// Content the user picked as files and folders. `prepare` turns picked items into a selection
// whose references outlive the process: a token "ios-file:" + Base64(bookmark of the picked
// item) + "#" + Base64(UTF-8 path of the file below a picked folder, empty for a picked file),
// and the file's version at selection. As a ContentReader it opens such a reference only while
// the file keeps that version. Stateless; calls may run at the same time.
class IosFileContentAccess final : public ContentReader {
public:
    static constexpr std::string_view kTokenPrefix = "ios-file:";
    static constexpr std::string_view kDefaultName = "Dosya";

    explicit IosFileContentAccess(std::shared_ptr<FileAccessPlatform> platform);

    // One entry per file and folder, an unavailable item for each that cannot be sent. `kind` is
    // FILE, FOLDER (files become FILE), PHOTO or VIDEO. NoAvailableContent when nothing could be
    // added but something was unavailable. With a `measure`, each entry is counted as it is added
    // and what the measure throws (RequestTooLarge) ends the walk there, with nothing read after it.
    SelectedContent prepare(const std::vector<PickedUrl>& picked, std::string transferId,
                            TransferContentKind kind = TransferContentKind::FILE, std::stop_token stop = {},
                            OneMessageMeasure* measure = nullptr);
    SelectedContent prepare(const std::vector<PickedUrl>& picked);

    // Opens and closes the reference; returns it unchanged.
    ContentReference retain(const ContentReference& reference, std::stop_token stop) override;
    std::unique_ptr<AssetReader> open(const ContentReference& reference, std::stop_token stop) override;
    // One open: it refuses any version but the reference's, with the failure retain would raise.
    std::unique_ptr<AssetReader> openSelected(const ContentReference& selected, std::stop_token stop) override;

private:
    struct Pick;
    struct Resolved;

    void walk(const std::vector<PickedUrl>& picked, TransferContentKind kind, const std::stop_token& stop,
              OneMessageMeasure* measure, ContentManifestBuilder& builder);
    // `folder` is the open folder that holds a file below the pick's root, null otherwise.
    void visit(const Pick& pick, const std::string& relative, const std::string& name, const IosFileInfo& facts,
               const IosDescriptor* folder, const std::optional<std::string>& parentId, ContentManifestBuilder& builder,
               const std::stop_token& stop);
    void addFile(const Pick& pick, const std::string& relative, const std::string& name, const IosFileInfo& facts,
                 const IosDescriptor* folder, const std::optional<std::string>& parentId,
                 ContentManifestBuilder& builder);
    Resolved resolve(const ContentReference& reference);
    std::unique_ptr<AssetReader> openRetained(const ContentReference& reference);

    std::shared_ptr<FileAccessPlatform> platform_;
};

} // namespace tandrel::transfer
