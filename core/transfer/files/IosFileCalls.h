#pragma once

#include "transfer/files/IosDescriptor.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The steps that the operations of IosFiles share.
namespace tandrel::transfer::files {

// IosFileFailure with the errno the failed call left.
[[noreturn]] void fail(std::string_view operation);
// The pieces of a safe relative path; ArgumentError "unsafe receive path" otherwise.
std::vector<std::string> parts(std::string_view path);
// A name inside one directory: a relative path of exactly one piece.
std::string onePiece(std::string_view name);
// All pieces but the last.
std::span<const std::string> parentPieces(const std::vector<std::string>& pieces);
// fsync ("sync"), then close ("close").
void syncAndClose(IosDescriptor& file);

} // namespace tandrel::transfer::files
