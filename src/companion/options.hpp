// The companion's own arguments, beyond those it shares with _snippet: the counting unit, the
// order of the result, the number of passages and the overlap switch.
//
// A named choice is rejected the way an unknown language is: `unsupported unit "x"; supported
// values: codepoint, utf16, utf8`, the value quoted as quoted_literal shows it; a value that is not
// a str is a TypeError worded like the interpreter's. top_k must be at least 1; overlap must be a
// real bool (an int is a TypeError: a caller who passes 0 or 1 meant something else).
//
// The includer defines Py_LIMITED_API and includes Python.h first. Every function here runs with
// the interpreter lock held and sets an exception when it returns false.
#pragma once

#ifndef Py_PYTHON_H
#error "include Python.h (with Py_LIMITED_API defined) before companion/options.hpp"
#endif

#include <array>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "bindings/call_arguments.hpp"
#include "bindings/quoted_literal.hpp"
#include "companion/module_state.hpp"
#include "lib/offset_units.hpp"

namespace snippet::companion {

enum class PassageOrder { Score, Position };

template <typename Value>
struct Choice {
    std::string_view name;
    Value value;
};

inline constexpr std::array<Choice<OffsetUnit>, 3> UNITS = {{
    {"codepoint", OffsetUnit::CodePoint},
    {"utf16", OffsetUnit::Utf16},
    {"utf8", OffsetUnit::Utf8},
}};
inline constexpr std::array<Choice<PassageOrder>, 2> ORDERS = {{
    {"score", PassageOrder::Score},
    {"position", PassageOrder::Position},
}};

inline constexpr std::string_view DEFAULT_UNIT = "codepoint";
inline constexpr std::string_view DEFAULT_ORDER = "score";
inline constexpr long long DEFAULT_TOP_K = 3;
inline constexpr std::string_view TOP_K_MESSAGE = "top_k must be greater than zero";

// Finds `name` among `choices`; otherwise raises ValueError naming the parameter and the choices.
template <typename Value, size_t Count>
bool find_choice(std::string_view name, const char* parameter, const std::array<Choice<Value>, Count>& choices,
                 Value& out, PyObject* module) {
    for (const Choice<Value>& choice : choices) {
        if (choice.name == name) {
            out = choice.value;
            return true;
        }
    }
    try {
        std::string message = "unsupported ";
        message += parameter;
        message += ' ';
        message += quoted_literal(name);
        message += bindings::SUPPORTED_VALUES_PREFIX;
        for (size_t i = 0; i < choices.size(); ++i) {
            if (i != 0) message += ", ";
            message += choices[i].name;
        }
        bindings::raise_value_error(message);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const InternalError& error) {
        raise_internal_error(module, error.what());
    }
    return false;
}

// The name of `value` among `choices`, as a new str.
template <typename Value, size_t Count>
PyObject* choice_name(const std::array<Choice<Value>, Count>& choices, Value value) {
    for (const Choice<Value>& choice : choices) {
        if (choice.value == value) return PyUnicode_FromStringAndSize(choice.name.data(), Py_ssize_t(choice.name.size()));
    }
    PyErr_SetString(PyExc_SystemError, "a choice without a name");
    return nullptr;
}

// A str argument (absent: `fallback`) that must name one of `choices`.
template <typename Value, size_t Count>
bool convert_choice(PyObject* object, const bindings::Signature& signature, Py_ssize_t parameter,
                    std::string_view fallback, const std::array<Choice<Value>, Count>& choices, Value& out,
                    PyObject* module) {
    std::string_view name = fallback;
    if (object != nullptr && !bindings::convert_text(object, signature, parameter, name)) return false;
    return find_choice(name, signature.names[size_t(parameter)], choices, out, module);
}

inline bool convert_top_k(PyObject* object, const char* name, long long& out) {
    out = DEFAULT_TOP_K;
    if (object != nullptr && !bindings::convert_integer(object, name, out)) return false;
    if (out < 1) {
        bindings::raise_value_error(TOP_K_MESSAGE);
        return false;
    }
    return true;
}

inline bool convert_flag(PyObject* object, const bindings::Signature& signature, Py_ssize_t parameter, bool& out) {
    if (object == nullptr) return true;
    if (!PyBool_Check(object)) {
        PyObject* type_name = PyType_GetName(Py_TYPE(object));
        if (type_name != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be bool, not %U", signature.function,
                         signature.names[size_t(parameter)], type_name);
            Py_DECREF(type_name);
        }
        return false;
    }
    out = object == Py_True;
    return true;
}

}  // namespace snippet::companion
