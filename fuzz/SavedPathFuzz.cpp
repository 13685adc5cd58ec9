// The saved-path check that guards every path the store records for a received entry: a path
// it accepts stays inside any folder it is joined to, and a refusal is its one argument error.
// Every name the receive side makes with SafeName passes the check below the folder of its
// transfer (a lone name may not: a name of white space only is blank, and the receive side
// never records one without its folder).
#include "FuzzCheck.h"
#include "store/TransferStore.h"
#include "transfer/model/SafeName.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

using tandrel::fuzz::require;
using tandrel::store::TransferStore;

namespace {

bool accepted(std::string_view path) {
    try {
        TransferStore::requireRelativePath(path);
        return true;
    } catch (const tandrel::runtime::ArgumentError& refusal) {
        require(refusal.message() == "invalid saved path", "a refusal is \"invalid saved path\"", refusal.message());
        return false;
    } catch (const tandrel::runtime::Failure& other) {
        tandrel::fuzz::unexpected("requireRelativePath", other);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path = tandrel::fuzz::textOf(data, size);
    if (accepted(path)) {
        const std::filesystem::path root("/srv/received");
        const std::filesystem::path joined = (root / std::filesystem::path(std::string(path))).lexically_normal();
        const auto inside = joined.lexically_relative(root);
        require(!inside.empty() && *inside.begin() != "..", "an accepted path stays inside its folder",
                joined.string());
        require(path.find('\0') == std::string_view::npos && path.find('\\') == std::string_view::npos,
                "an accepted path has no NUL or backslash");
    }
    const std::string name = tandrel::transfer::SafeName::file(path);
    require(accepted("folder/" + name), "a safe name below a folder is a valid saved path", name);
    return 0;
}
