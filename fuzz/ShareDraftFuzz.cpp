// The share-draft reader on any draft.json the share extension may have left: a fixed draft
// directory holds three items, and the input is its description. The reader offers the draft
// with only items that lie inside the draft and match their kinds, or skips it with one log line
// naming the check it failed in a fixed sentence, never the draft's content; it never removes or
// changes the draft when no send is bound to it.
#include "FuzzCheck.h"
#include "desktop/services/IosShareDrafts.h"
#include "desktop/services/SystemLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

using tandrel::fuzz::require;
namespace fs = std::filesystem;

// The system log, kept here instead of written to stderr: the reader's one line per skipped
// draft is checked, and a run would otherwise print it hundreds of thousands of times.
namespace {
std::vector<std::string> logged;
} // namespace

void tandrel::ios::systemLog(std::string_view line) {
    logged.emplace_back(line);
}

namespace {

// The checks a description can fail, as the log names them.
const std::set<std::string, std::less<>> kChecks = {
    "invalid share draft",
    "share draft identity changed",
    "share entries missing",
    "share draft is empty",
    "invalid share entry",
    "share entry identity missing",
    "duplicate or invalid share entry identity",
    "share entry name missing",
    "unsafe shared name",
    "share entry path missing",
    "unsafe or duplicate shared path",
    "unsupported shared content",
    "share directory changed",
    "shared source changed",
    "invalid share metadata",
    "Required value was null.",
};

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
    logged.clear();
    std::vector<tandrel::ios::IosSharedDraft> offered;
    try {
        offered = f.drafts->pending({});
    } catch (const tandrel::runtime::Failure& failure) {
        tandrel::fuzz::unexpected("pending", failure);
    }
    require(fs::exists(f.draft / "draft.json"), "an unbound draft stays where it is");
    if (offered.empty()) {
        const std::string prefix = "Tandrel share draft skipped: id=" + std::string(kDraftId) + " check=";
        require(logged.size() == 1 && logged.front().starts_with(prefix) &&
                    kChecks.contains(std::string_view(logged.front()).substr(prefix.size())),
                "a skipped draft is logged once with the check it failed", logged.empty() ? "" : logged.front());
        return 0;
    }
    require(logged.empty(), "an offered draft is not logged");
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
