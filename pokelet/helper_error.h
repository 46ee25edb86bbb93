// SPDX-License-Identifier: Apache-2.0
// The one error type of pokelet: a short code that the request loop turns
// into the response's "error" member.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace pokelet {

struct HelperError : std::exception {
    explicit HelperError(std::string errorCode) : code(std::move(errorCode)) {}
    const char* what() const noexcept override { return code.c_str(); }

    std::string code;
};

}  // namespace pokelet
