#pragma once

#include <string>
#include <string_view>

// The user's base and user directories as the XDG rules place them. Every path is absolute
// and has no trailing "/".
namespace tandrel::platform {

// $HOME when it is an absolute path, else the account's home directory; a state error when
// neither is known.
std::string homeDirectory();

// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string dataHome();

// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string configHome();

// A user directory by its key ("DOCUMENTS", "PICTURES", "VIDEOS"): $XDG_<KEY>_DIR when
// absolute, else its line in user-dirs.dirs under the config home, else ~/<fallback>.
std::string userDirectory(std::string_view key, std::string_view fallback);

} // namespace tandrel::platform
