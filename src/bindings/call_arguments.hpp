// What every Python entry point of the distribution does with its arguments before the core runs.
//
// Both extension modules (_snippet and bm25_snippet._core) take the query, the content, the
// window size, the stride and the language, and a caller must get the same errors, in the same
// order and with the same words, from either. So the steps live here once:
//
//   bind_arguments        maps the fast-call vector onto named parameters (no tuple or dict is
//                         built), with TypeErrors worded like the interpreter's own parser;
//   convert_text/_integer the conversions, marking the interpreter's own failures with the
//                         argument's name; a caller's own __index__ error passes through untouched;
//   check_shared_values   window_size, stride, then the language name, after every conversion;
//   offset_pair           the (start, end) tuple both modules return offsets in;
//   run_released          runs a core computation with the interpreter lock released, catching
//                         every C++ exception before the lock is taken back (none may cross into
//                         the interpreter), and finish_outcome turns the failure into an exception.
//
// The internal-error exception is each module's own (one keeps a process-wide class, the other a
// class per module object), so the functions that may raise it take the raiser as a parameter.
//
// Header-only: each module is its own shared object with hidden symbols, so the inline functions
// are private to each. Python C API only, stable ABI of 3.12: the includer defines Py_LIMITED_API
// and includes Python.h first. Every function here runs with the interpreter lock held, except the
// computation passed to run_released.
#pragma once

#ifndef Py_PYTHON_H
#error "include Python.h (with Py_LIMITED_API defined) before bindings/call_arguments.hpp"
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/internal_error.hpp"
#include "base/types.hpp"
#include "bindings/language_names.hpp"
#include "bindings/quoted_literal.hpp"

namespace snippet::bindings {

inline constexpr long long DEFAULT_WINDOW_SIZE = 50;
inline constexpr long long DEFAULT_STRIDE = 10;

inline constexpr std::string_view WINDOW_SIZE_MESSAGE = "window_size must be greater than zero";
inline constexpr std::string_view STRIDE_MESSAGE = "stride must be greater than zero";
inline constexpr std::string_view UNSUPPORTED_LANGUAGE_PREFIX = "unsupported language ";
inline constexpr std::string_view SUPPORTED_VALUES_PREFIX = "; supported values: ";

// Room for the message of a foreign C++ exception, copied out of it without allocating.
inline constexpr std::size_t FOREIGN_MESSAGE_CAPACITY = 256;
inline constexpr const char* UNKNOWN_EXCEPTION_MESSAGE = "internal error: unknown C++ exception";

// The parameters of one function: their names in order, how many lead without a default, and how
// many may be given by position (the rest are keyword-only).
struct Signature {
    const char* function;
    std::span<const char* const> names;
    Py_ssize_t required;
    Py_ssize_t positional;
};

// Raises an exception of class `type` whose one argument is `text`; consumes `text` (which may be
// null, when making it failed and an exception is already set).
inline void raise_with_text(PyObject* type, PyObject* text) {
    if (text == nullptr) return;
    PyObject* exception = PyObject_Vectorcall(type, &text, 1, nullptr);
    Py_DECREF(text);
    if (exception != nullptr) PyErr_SetRaisedException(exception);
}

inline void raise_value_error(std::string_view message) {
    raise_with_text(PyExc_ValueError, PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
}

// Raises `type` (null when making it failed and an exception is already set) with `message`.
inline void raise_internal_error(PyObject* type, const char* message) {
    if (type == nullptr) return;
    // A foreign exception's message need not be UTF-8; a replacement character beats losing it.
    raise_with_text(type, PyUnicode_DecodeUTF8(message, Py_ssize_t(std::char_traits<char>::length(message)), "replace"));
}

// Puts "argument 'NAME': " in front of the free text of the pending exception, in place, so that
// its class, traceback and attributes stay those of the interpreter's own conversion. Should the
// marking itself fail, the original exception is kept unmarked: it says more than the new failure.
inline void mark_with_argument(const char* name) {
    PyObject* exception = PyErr_GetRaisedException();
    if (exception == nullptr) return;
    bool marked = false;
    if (PyErr_GivenExceptionMatches(exception, PyExc_UnicodeEncodeError)) {
        // The message of an encoding error is assembled from its attributes; the reason is its text.
        PyObject* reason = PyUnicodeEncodeError_GetReason(exception);
        PyObject* text = reason != nullptr ? PyUnicode_FromFormat("argument '%s': %U", name, reason) : nullptr;
        const char* utf8 = text != nullptr ? PyUnicode_AsUTF8AndSize(text, nullptr) : nullptr;
        marked = utf8 != nullptr && PyUnicodeEncodeError_SetReason(exception, utf8) == 0;
        Py_XDECREF(text);
        Py_XDECREF(reason);
    } else {
        PyObject* args = PyObject_GetAttrString(exception, "args");
        PyObject* message = args != nullptr && PyTuple_Check(args) && PyTuple_Size(args) == 1
                                ? PyTuple_GetItem(args, 0)
                                : nullptr;
        PyObject* text = message != nullptr && PyUnicode_Check(message)
                             ? PyUnicode_FromFormat("argument '%s': %U", name, message)
                             : nullptr;
        PyObject* new_args = text != nullptr ? PyTuple_Pack(1, text) : nullptr;
        marked = new_args != nullptr && PyObject_SetAttrString(exception, "args", new_args) == 0;
        Py_XDECREF(new_args);
        Py_XDECREF(text);
        Py_XDECREF(args);
    }
    if (!marked) PyErr_Clear();
    PyErr_SetRaisedException(exception);
}

// Maps the fast-call vector onto the signature's parameters: bound[i] is a borrowed reference to
// the value of parameter i, null where none was given (bound must hold one null per parameter on
// entry). On failure sets a TypeError worded like the interpreter's own argument parser.
inline bool bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t positional_count,
                           PyObject* keyword_names, std::span<PyObject*> bound) {
    const auto parameter_count = Py_ssize_t(signature.names.size());
    const Py_ssize_t keyword_count = keyword_names != nullptr ? PyTuple_Size(keyword_names) : 0;
    if (keyword_count < 0) return false;
    if (positional_count > signature.positional) {
        if (signature.positional == parameter_count) {
            PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", signature.function,
                         parameter_count, positional_count + keyword_count);
        } else {
            PyErr_Format(PyExc_TypeError, "%s() takes at most %zd positional arguments (%zd given)",
                         signature.function, signature.positional, positional_count);
        }
        return false;
    }
    for (Py_ssize_t i = 0; i < positional_count; ++i) bound[size_t(i)] = args[i];
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject* keyword = PyTuple_GetItem(keyword_names, k);
        if (keyword == nullptr) return false;
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", signature.function);
            return false;
        }
        Py_ssize_t index = 0;
        while (index < parameter_count &&
               PyUnicode_CompareWithASCIIString(keyword, signature.names[size_t(index)]) != 0) {
            ++index;
        }
        if (index == parameter_count) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", signature.function, keyword);
            return false;
        }
        if (bound[size_t(index)] != nullptr) {
            if (index < positional_count) {
                PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zd)",
                             signature.function, signature.names[size_t(index)], index + 1);
            } else {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", signature.function,
                             signature.names[size_t(index)]);
            }
            return false;
        }
        bound[size_t(index)] = args[positional_count + k];
    }
    for (Py_ssize_t index = 0; index < signature.required; ++index) {
        if (bound[size_t(index)] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", signature.function,
                         signature.names[size_t(index)], index + 1);
            return false;
        }
    }
    return true;
}

// A view of the string's UTF-8 form, cached inside the string object itself (so it lives as long
// as the caller's reference to the string).
inline bool convert_text(PyObject* object, const Signature& signature, Py_ssize_t parameter, std::string_view& out) {
    const char* name = signature.names[size_t(parameter)];
    if (!PyUnicode_Check(object)) {
        PyObject* type_name = PyType_GetName(Py_TYPE(object));
        if (type_name != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %U", signature.function, name,
                         type_name);
            Py_DECREF(type_name);
        }
        return false;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) {
        mark_with_argument(name);
        return false;
    }
    out = std::string_view(data, std::size_t(size));
    return true;
}

// Taking the index first and the 64-bit value second tells the two kinds of failure apart: one
// raised by the caller's own __index__ passes through untouched, while the interpreter's refusal of
// a non-integer and its overflow error are marked with the argument's name.
inline bool convert_integer(PyObject* object, const char* name, long long& out) {
    // An int (or a subclass, bool included) is its own index: read directly, without the new
    // reference the index would be. Its overflow error is the same as the index's.
    if (PyLong_Check(object)) {
        const long long value = PyLong_AsLongLong(object);
        if (value == -1 && PyErr_Occurred() != nullptr) {
            mark_with_argument(name);
            return false;
        }
        out = value;
        return true;
    }
    const bool has_index = PyIndex_Check(object);
    PyObject* number = PyNumber_Index(object);
    if (number == nullptr) {
        if (!has_index) mark_with_argument(name);
        return false;
    }
    const long long value = PyLong_AsLongLong(number);
    const bool failed = value == -1 && PyErr_Occurred() != nullptr;
    Py_DECREF(number);
    if (failed) {
        mark_with_argument(name);
        return false;
    }
    out = value;
    return true;
}

// raise_internal(const char*) raises the module's internal-error exception.
template <typename RaiseInternal>
void raise_unsupported_language(std::string_view name, RaiseInternal raise_internal) {
    try {
        std::string message(UNSUPPORTED_LANGUAGE_PREFIX);
        message += quoted_literal(name);
        message += SUPPORTED_VALUES_PREFIX;
        message += SUPPORTED_LANGUAGES;
        raise_value_error(message);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const InternalError& error) {
        raise_internal(error.what());
    }
}

// The checks of the converted shared values, in their one order. On failure sets the exception.
template <typename RaiseInternal>
bool check_shared_values(long long window_size, long long stride, std::string_view language_name,
                         Language& language, RaiseInternal raise_internal) {
    if (window_size < 1) {
        raise_value_error(WINDOW_SIZE_MESSAGE);
        return false;
    }
    if (stride < 1) {
        raise_value_error(STRIDE_MESSAGE);
        return false;
    }
    const std::optional<Language> found = find_language(language_name);
    if (!found) {
        raise_unsupported_language(language_name, raise_internal);
        return false;
    }
    language = *found;
    return true;
}

// The tuple (start, end) of two offsets.
inline PyObject* offset_pair(uint64_t start, uint64_t end) {
    PyObject* first = PyLong_FromUnsignedLongLong(start);
    PyObject* second = first != nullptr ? PyLong_FromUnsignedLongLong(end) : nullptr;
    PyObject* pair = second != nullptr ? PyTuple_New(2) : nullptr;
    if (pair == nullptr) {
        Py_XDECREF(second);
        Py_XDECREF(first);
        return nullptr;
    }
    // PyTuple_SetItem steals the references and cannot fail on a fresh tuple of the right size.
    PyTuple_SetItem(pair, 0, first);
    PyTuple_SetItem(pair, 1, second);
    return pair;
}

enum class CoreFailure { None, Internal, NoMemory };

template <typename Result>
struct CoreOutcome {
    Result result{};
    CoreFailure failure = CoreFailure::None;
    // Written only on failure (copy_message terminates it), so not cleared on every call.
    std::array<char, FOREIGN_MESSAGE_CAPACITY> message;
};

inline void copy_message(const char* message, std::array<char, FOREIGN_MESSAGE_CAPACITY>& out) {
    std::size_t i = 0;
    for (; i + 1 < out.size() && message[i] != '\0'; ++i) out[i] = message[i];
    out[i] = '\0';
}

// Runs compute() -> Result with the interpreter lock released. compute may not touch a Python
// object; on the failure path nothing here allocates, so an exception's message is copied into a
// fixed buffer.
template <typename Result, typename Compute>
CoreOutcome<Result> run_released(Compute&& compute) {
    CoreOutcome<Result> outcome;
    PyThreadState* thread_state = PyEval_SaveThread();
    try {
        outcome.result = compute();
    } catch (const std::bad_alloc&) {
        outcome.failure = CoreFailure::NoMemory;
    } catch (const std::exception& error) {
        outcome.failure = CoreFailure::Internal;
        copy_message(error.what(), outcome.message);
    } catch (...) {
        outcome.failure = CoreFailure::Internal;
        copy_message(UNKNOWN_EXCEPTION_MESSAGE, outcome.message);
    }
    PyEval_RestoreThread(thread_state);
    return outcome;
}

// build(const Result&) -> PyObject* on success; the failure's exception otherwise.
template <typename Result, typename Build, typename RaiseInternal>
PyObject* finish_outcome(const CoreOutcome<Result>& outcome, Build build, RaiseInternal raise_internal) {
    switch (outcome.failure) {
        case CoreFailure::None:
            return build(outcome.result);
        case CoreFailure::NoMemory:
            return PyErr_NoMemory();
        case CoreFailure::Internal:
            break;
    }
    raise_internal(outcome.message.data());
    return nullptr;
}

}  // namespace snippet::bindings
