// The share-draft reader on any draft.json the share extension may have left: a fixed draft
// directory holds three items, and the input is its description. The reader offers the draft
// with only items that lie inside the draft and match their kinds, or refuses it with one of
// its own failures; it never removes or changes the draft when no send is bound to it.
#include "FuzzCheck.h"
#include "ios/IosShareDrafts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

using tandrel::fuzz::require;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDraftId = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f0";

struct Fixture {
    fs::path root;
    fs::path draft;
    std::optional<tandrel::ios::IosShareDrafts> drafts;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "tandrel-share-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            tandrel::fuzz::fail("a temporary directory for the drafts");
        }
        root = fs::path(pattern) / "ShareDrafts";
        draft = root / std::string(kDraftId);
        fs::create_directories(draft / "items" / "00000000-0000-4000-8000-000000000001");
        fs::create_directories(draft / "items" / "00000000-0000-4000-8000-000000000002" / "Tatil");
        fs::create_directories(draft / "items" / "00000000-0000-4000-8000-000000000003");
        std::ofstream(draft / "items" / "00000000-0000-4000-8000-000000000001" / "a.txt") << "hello";
        std::ofstream(draft / "items" / "00000000-0000-4000-8000-000000000003" / "IMG_0001.jpg") << "jpeg";
        drafts.emplace(root.string());
    }

    ~Fixture() {
        drafts.reset();
        std::error_code ignored;
        fs::remove_all(root.parent_path(), ignored);
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Fixture& f = fixture();
    {
        std::ofstream description(f.draft / "draft.json", std::ios::binary | std::ios::trunc);
        description.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<tandrel::ios::IosSharedDraft> offered;
    try {
        offered = f.drafts->pending({});
    } catch (const tandrel::runtime::Failure&) {
        require(fs::exists(f.draft / "draft.json"), "a refused draft stays where it is");
        return 0;
    }
    require(fs::exists(f.draft / "draft.json"), "an unbound draft is offered, not removed");
    require(offered.size() == 1 && offered.front().id == kDraftId, "the one draft is offered under its id");
    require(!offered.front().entries.empty(), "an offered draft holds items");
    const std::string items = (f.draft / "items").string() + "/";
    for (const auto& entry : offered.front().entries) {
        require(entry.url.isLocalFile(), "an item is a local file");
        const fs::path path(entry.url.toLocalFile().toStdString());
        require(path.lexically_normal().string().starts_with(items), "an item lies inside its draft", path.string());
        const bool folder = entry.kind == tandrel::transfer::TransferContentKind::FOLDER;
        require(folder ? fs::is_directory(path) : fs::is_regular_file(path), "an item matches its kind", path.string());
    }
    return 0;
}
