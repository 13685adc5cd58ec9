#pragma once

#include "runtime/Failure.h"

#include <exception>
#include <string>

namespace tandrel::transfer {

// A failure to read a photo-library resource.
class IOException : public runtime::Failure {
public:
    explicit IOException(std::string message = "photo resource read failed", std::exception_ptr cause = nullptr)
        : Failure(std::move(message), std::move(cause)) {}
    std::string_view typeName() const noexcept override { return "IOException"; }
};

// The app may not read the photo library: restricted, denied, or never answered.
class PhotoAccessDenied : public runtime::Failure {
public:
    PhotoAccessDenied() : Failure("photo library access denied") {}
    std::string_view typeName() const noexcept override { return "PhotoAccessDenied"; }
};

} // namespace tandrel::transfer
