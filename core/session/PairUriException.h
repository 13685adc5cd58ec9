#pragma once

#include "runtime/Failure.h"

#include <string>
#include <string_view>

namespace tandrel::session {

// A refused pairing link. Its own family: neither an argument error nor a transport failure.
class PairUriException : public runtime::Failure {
public:
    using Failure::Failure;
    std::string_view typeName() const noexcept override { return "PairUriException"; }
};

class BadUri : public PairUriException {
public:
    BadUri() : PairUriException("invalid pairing URI") {}
    std::string_view typeName() const noexcept override { return "BadUri"; }
};

// The missing key is one of the link's fixed field names, never text taken from the link.
class MissingParam : public PairUriException {
public:
    explicit MissingParam(std::string parameter)
        : PairUriException("missing pairing parameter: " + parameter), parameter_(std::move(parameter)) {}
    std::string_view typeName() const noexcept override { return "MissingParam"; }
    const std::string& parameter() const noexcept { return parameter_; }

private:
    std::string parameter_;
};

class BadVersion : public PairUriException {
public:
    BadVersion() : PairUriException("unsupported pairing version") {}
    std::string_view typeName() const noexcept override { return "BadVersion"; }
};

class BadHost : public PairUriException {
public:
    BadHost() : PairUriException("invalid pairing host") {}
    std::string_view typeName() const noexcept override { return "BadHost"; }
};

class BadPort : public PairUriException {
public:
    BadPort() : PairUriException("invalid pairing port") {}
    std::string_view typeName() const noexcept override { return "BadPort"; }
};

class BadPsk : public PairUriException {
public:
    BadPsk() : PairUriException("invalid pairing key") {}
    std::string_view typeName() const noexcept override { return "BadPsk"; }
};

} // namespace tandrel::session
