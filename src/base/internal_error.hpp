// The one exception type for a broken internal invariant.
//
// None of these can be reached with valid input; they exist so that a bug stops the current call
// with a message instead of reading out of bounds. The module layer catches InternalError after it
// has re-taken the interpreter lock and turns it into its internal-error exception. The message is
// a string literal with static storage, so throwing allocates nothing beyond the exception object.
#pragma once

#include <exception>

namespace snippet {

class InternalError final : public std::exception {
public:
    explicit InternalError(const char* message) noexcept : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_;
};

[[noreturn]] inline void raise_internal_error(const char* message) { throw InternalError(message); }

inline constexpr const char* UNREACHABLE_MESSAGE = "internal error: entered unreachable code";

}  // namespace snippet
