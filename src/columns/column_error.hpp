// The one exception type of the columns code: a caller's column that cannot be read.
//
// The import of Arrow data throws it before any row is computed; the binding turns the fault into
// the Python exception class the users of the package expect (WrongType: TypeError; Malformed:
// ValueError; StreamFailed: the stream's own failure, MemoryError when the stream reports ENOMEM).
// A message always names what was found, so that a producer's bug can be told from a caller's.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace snippet::columns {

enum class ColumnFault {
    WrongType,     // a column of a type other than strings
    Malformed,     // a structure that breaks the Arrow format's rules
    StreamFailed,  // the producer's stream reported an error
    Mismatch,      // columns that do not fit together (lengths)
};

class ColumnError final : public std::exception {
public:
    ColumnError(ColumnFault fault, std::string message, int error_number = 0)
        : fault_(fault), message_(std::move(message)), error_number_(error_number) {}

    ColumnFault fault() const noexcept { return fault_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // The errno value a failing stream returned; 0 for every other fault.
    int error_number() const noexcept { return error_number_; }

private:
    ColumnFault fault_;
    std::string message_;
    int error_number_;
};

}  // namespace snippet::columns
