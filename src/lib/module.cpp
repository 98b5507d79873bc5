// The Python extension module _snippet: a thin layer over select_best_window.
//
// Written against the stable ABI of CPython 3.12, so one binary serves 3.12 and every later
// version. Multi-phase initialisation: PyInit__snippet only hands out the module definition; the
// interpreter creates the module and runs the one execution slot, which adds the function. The
// module keeps no state; the internal-error exception class is created on first need.
//
// The function binds its arguments by hand from the fast-call vector (no tuple or dict is built),
// converts all five before checking any value, and releases the interpreter lock only around the
// core, which touches no interpreter object: it reads the strings' cached UTF-8 buffers, which the
// caller's argument vector keeps alive. Every C++ exception is caught before the lock is taken back
// and turned into a Python exception afterwards; none crosses into the interpreter.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "base/internal_error.hpp"
#include "base/types.hpp"
#include "lib/quoted_literal.hpp"
#include "lib/select_best_window.hpp"

namespace {

using snippet::Language;

constexpr const char* MODULE_NAME = "_snippet";
constexpr const char* FUNCTION_NAME = "bm25_snippet_with_stride";
// The interpreter takes the text signature from the lines before "--".
constexpr const char* FUNCTION_DOC =
    "bm25_snippet_with_stride(query, content, window_size=50, stride=10, language=\"english\")\n"
    "--\n"
    "\n"
    "Select the most relevant fixed-size source-token window with unigram and bigram BM25.";

enum Parameter : Py_ssize_t { QUERY, CONTENT, WINDOW_SIZE, STRIDE, LANGUAGE, PARAMETER_COUNT };
constexpr std::array<const char*, PARAMETER_COUNT> PARAMETER_NAMES = {"query", "content", "window_size",
                                                                      "stride", "language"};
// query and content have no default.
constexpr Py_ssize_t REQUIRED_COUNT = CONTENT + 1;

constexpr long long DEFAULT_WINDOW_SIZE = 50;
constexpr long long DEFAULT_STRIDE = 10;
constexpr std::string_view DEFAULT_LANGUAGE = "english";

constexpr std::string_view WINDOW_SIZE_MESSAGE = "window_size must be greater than zero";
constexpr std::string_view STRIDE_MESSAGE = "stride must be greater than zero";
constexpr std::string_view UNSUPPORTED_LANGUAGE_PREFIX = "unsupported language ";
constexpr std::string_view SUPPORTED_LANGUAGES_PREFIX = "; supported values: ";
// Alphabetical, which is not the order of the values: "generic" sits between german and hungarian.
constexpr std::string_view SUPPORTED_LANGUAGES =
    "danish, dutch, english, finnish, french, german, generic, hungarian, italian, norwegian, "
    "portuguese, russian, spanish, swedish";

struct LanguageName {
    std::string_view name;
    Language value;
};

constexpr std::array<LanguageName, snippet::LANGUAGE_COUNT> LANGUAGES = {{
    {"danish", Language::Danish},
    {"dutch", Language::Dutch},
    {"english", Language::English},
    {"finnish", Language::Finnish},
    {"french", Language::French},
    {"german", Language::German},
    {"hungarian", Language::Hungarian},
    {"italian", Language::Italian},
    {"norwegian", Language::Norwegian},
    {"portuguese", Language::Portuguese},
    {"russian", Language::Russian},
    {"spanish", Language::Spanish},
    {"swedish", Language::Swedish},
    {"generic", Language::Generic},
}};

constexpr bool every_language_named_once() {
    std::array<int, snippet::LANGUAGE_COUNT> seen{};
    for (const LanguageName& entry : LANGUAGES) {
        const auto value = static_cast<unsigned>(entry.value);
        if (value >= snippet::LANGUAGE_COUNT || seen[value]++ != 0) return false;
    }
    return true;
}
static_assert(every_language_named_once());

// Room for the message of a foreign C++ exception, copied out of it without allocating.
constexpr std::size_t FOREIGN_MESSAGE_CAPACITY = 256;
constexpr const char* UNKNOWN_EXCEPTION_MESSAGE = "internal error: unknown C++ exception";

// Raises an exception of class `type` whose one argument is `text`; consumes `text` (which may be
// null, when making it failed and an exception is already set).
void raise_with_text(PyObject* type, PyObject* text) {
    if (text == nullptr) return;
    PyObject* exception = PyObject_Vectorcall(type, &text, 1, nullptr);
    Py_DECREF(text);
    if (exception != nullptr) PyErr_SetRaisedException(exception);
}

void raise_value_error(std::string_view message) {
    raise_with_text(PyExc_ValueError, PyUnicode_FromStringAndSize(message.data(), Py_ssize_t(message.size())));
}

// Derives from BaseException so that a broad `except Exception` in the caller does not swallow a
// bug of this module. Created under the interpreter lock, once, and deliberately not a module
// attribute: the module's contents are the function and __all__ only.
PyObject* internal_error_type() {
    static PyObject* type = nullptr;
    if (type == nullptr) type = PyErr_NewException("_snippet.InternalError", PyExc_BaseException, nullptr);
    return type;
}

void raise_internal_error(const char* message) {
    PyObject* type = internal_error_type();
    if (type == nullptr) return;
    // A foreign exception's message need not be UTF-8; a replacement character beats losing it.
    raise_with_text(type, PyUnicode_DecodeUTF8(message, Py_ssize_t(std::char_traits<char>::length(message)), "replace"));
}

// Puts "argument 'NAME': " in front of the free text of the pending exception, in place, so that
// its class, traceback and attributes stay those of the interpreter's own conversion. Should the
// marking itself fail, the original exception is kept unmarked: it says more than the new failure.
void mark_with_argument(Parameter parameter) {
    PyObject* exception = PyErr_GetRaisedException();
    if (exception == nullptr) return;
    const char* name = PARAMETER_NAMES[parameter];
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

using BoundArguments = std::array<PyObject*, PARAMETER_COUNT>;

// Maps the fast-call vector onto the five parameters (borrowed references; null where not given).
// On failure sets a TypeError worded like the interpreter's own argument parser.
bool bind_arguments(PyObject* const* args, Py_ssize_t positional_count, PyObject* keyword_names,
                    BoundArguments& bound) {
    const Py_ssize_t keyword_count = keyword_names != nullptr ? PyTuple_Size(keyword_names) : 0;
    if (keyword_count < 0) return false;
    if (positional_count > PARAMETER_COUNT) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zd arguments (%zd given)", FUNCTION_NAME,
                     Py_ssize_t(PARAMETER_COUNT), positional_count + keyword_count);
        return false;
    }
    for (Py_ssize_t i = 0; i < positional_count; ++i) bound[i] = args[i];
    for (Py_ssize_t k = 0; k < keyword_count; ++k) {
        PyObject* keyword = PyTuple_GetItem(keyword_names, k);
        if (keyword == nullptr) return false;
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", FUNCTION_NAME);
            return false;
        }
        Py_ssize_t index = 0;
        while (index < PARAMETER_COUNT && PyUnicode_CompareWithASCIIString(keyword, PARAMETER_NAMES[index]) != 0) {
            ++index;
        }
        if (index == PARAMETER_COUNT) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", FUNCTION_NAME, keyword);
            return false;
        }
        if (bound[index] != nullptr) {
            if (index < positional_count) {
                PyErr_Format(PyExc_TypeError, "argument for %s() given by name ('%s') and position (%zd)",
                             FUNCTION_NAME, PARAMETER_NAMES[index], index + 1);
            } else {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", FUNCTION_NAME,
                             PARAMETER_NAMES[index]);
            }
            return false;
        }
        bound[index] = args[positional_count + k];
    }
    for (Py_ssize_t index = 0; index < REQUIRED_COUNT; ++index) {
        if (bound[index] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s' (pos %zd)", FUNCTION_NAME,
                         PARAMETER_NAMES[index], index + 1);
            return false;
        }
    }
    return true;
}

// A view of the string's UTF-8 form, cached inside the string object itself.
bool convert_text(PyObject* object, Parameter parameter, std::string_view& out) {
    if (!PyUnicode_Check(object)) {
        PyObject* type_name = PyType_GetName(Py_TYPE(object));
        if (type_name != nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be str, not %U", FUNCTION_NAME,
                         PARAMETER_NAMES[parameter], type_name);
            Py_DECREF(type_name);
        }
        return false;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data == nullptr) {
        mark_with_argument(parameter);
        return false;
    }
    out = std::string_view(data, std::size_t(size));
    return true;
}

// Taking the index first and the 64-bit value second tells the two kinds of failure apart: one
// raised by the caller's own __index__ passes through untouched, while the interpreter's refusal of
// a non-integer and its overflow error are marked with the argument's name.
bool convert_integer(PyObject* object, Parameter parameter, long long& out) {
    const bool has_index = PyLong_Check(object) || PyIndex_Check(object);
    PyObject* number = PyNumber_Index(object);
    if (number == nullptr) {
        if (!has_index) mark_with_argument(parameter);
        return false;
    }
    const long long value = PyLong_AsLongLong(number);
    const bool failed = value == -1 && PyErr_Occurred() != nullptr;
    Py_DECREF(number);
    if (failed) {
        mark_with_argument(parameter);
        return false;
    }
    out = value;
    return true;
}

const LanguageName* find_language(std::string_view name) {
    for (const LanguageName& entry : LANGUAGES) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

void raise_unsupported_language(std::string_view name) {
    try {
        std::string message(UNSUPPORTED_LANGUAGE_PREFIX);
        message += snippet::quoted_literal(name);
        message += SUPPORTED_LANGUAGES_PREFIX;
        message += SUPPORTED_LANGUAGES;
        raise_value_error(message);
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const snippet::InternalError& error) {
        raise_internal_error(error.what());
    }
}

enum class CoreFailure { None, Internal, NoMemory };

struct CoreOutcome {
    snippet::CharSpan span;
    CoreFailure failure = CoreFailure::None;
    // Written only on failure (copy_message terminates it), so not cleared on every call.
    std::array<char, FOREIGN_MESSAGE_CAPACITY> message;
};

void copy_message(const char* message, CoreOutcome& outcome) {
    std::size_t i = 0;
    for (; i + 1 < outcome.message.size() && message[i] != '\0'; ++i) outcome.message[i] = message[i];
    outcome.message[i] = '\0';
}

// Runs the core with the interpreter lock released. Nothing here may touch a Python object or
// allocate on the failure path, so an exception's message is copied into a fixed buffer.
CoreOutcome run_core(std::string_view query, std::string_view content, uint64_t window_size, uint64_t stride,
                     Language language) {
    CoreOutcome outcome;
    PyThreadState* thread_state = PyEval_SaveThread();
    try {
        outcome.span = snippet::select_best_window(query, content, window_size, stride, language);
    } catch (const std::bad_alloc&) {
        outcome.failure = CoreFailure::NoMemory;
    } catch (const std::exception& error) {
        outcome.failure = CoreFailure::Internal;
        copy_message(error.what(), outcome);
    } catch (...) {
        outcome.failure = CoreFailure::Internal;
        copy_message(UNKNOWN_EXCEPTION_MESSAGE, outcome);
    }
    PyEval_RestoreThread(thread_state);
    return outcome;
}

PyObject* build_result(snippet::CharSpan span) {
    PyObject* start = PyLong_FromUnsignedLongLong(span.start);
    PyObject* end = start != nullptr ? PyLong_FromUnsignedLongLong(span.end) : nullptr;
    PyObject* result = end != nullptr ? PyTuple_New(2) : nullptr;
    if (result == nullptr) {
        Py_XDECREF(end);
        Py_XDECREF(start);
        return nullptr;
    }
    // PyTuple_SetItem steals the references and cannot fail on a fresh tuple of the right size.
    PyTuple_SetItem(result, 0, start);
    PyTuple_SetItem(result, 1, end);
    return result;
}

PyObject* bm25_snippet_with_stride(PyObject* /*module*/, PyObject* const* args, Py_ssize_t positional_count,
                                   PyObject* keyword_names) {
    BoundArguments bound{};
    if (!bind_arguments(args, positional_count, keyword_names, bound)) return nullptr;

    std::string_view query;
    std::string_view content;
    long long window_size = DEFAULT_WINDOW_SIZE;
    long long stride = DEFAULT_STRIDE;
    std::string_view language_name = DEFAULT_LANGUAGE;
    if (!convert_text(bound[QUERY], QUERY, query) || !convert_text(bound[CONTENT], CONTENT, content)) {
        return nullptr;
    }
    if (bound[WINDOW_SIZE] != nullptr && !convert_integer(bound[WINDOW_SIZE], WINDOW_SIZE, window_size)) {
        return nullptr;
    }
    if (bound[STRIDE] != nullptr && !convert_integer(bound[STRIDE], STRIDE, stride)) return nullptr;
    if (bound[LANGUAGE] != nullptr && !convert_text(bound[LANGUAGE], LANGUAGE, language_name)) return nullptr;

    if (window_size < 1) {
        raise_value_error(WINDOW_SIZE_MESSAGE);
        return nullptr;
    }
    if (stride < 1) {
        raise_value_error(STRIDE_MESSAGE);
        return nullptr;
    }
    const LanguageName* language = find_language(language_name);
    if (language == nullptr) {
        raise_unsupported_language(language_name);
        return nullptr;
    }

    const CoreOutcome outcome =
        run_core(query, content, uint64_t(window_size), uint64_t(stride), language->value);
    switch (outcome.failure) {
        case CoreFailure::None:
            return build_result(outcome.span);
        case CoreFailure::NoMemory:
            return PyErr_NoMemory();
        case CoreFailure::Internal:
            break;
    }
    raise_internal_error(outcome.message.data());
    return nullptr;
}

PyMethodDef bm25_snippet_with_stride_def = {
    .ml_name = FUNCTION_NAME,
    .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(bm25_snippet_with_stride)),
    .ml_flags = METH_FASTCALL | METH_KEYWORDS,
    .ml_doc = FUNCTION_DOC,
};

int append_to_all(PyObject* module, PyObject* name) {
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr) return -1;
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return -1;
        }
    }
    int status = -1;
    if (!PyList_Check(all)) {
        PyErr_Format(PyExc_TypeError, "%s.__all__ must be a list", MODULE_NAME);
    } else {
        status = PyList_Append(all, name);
    }
    Py_DECREF(all);
    return status;
}

int exec_module(PyObject* module) {
    if (!PyType_IsSubtype(Py_TYPE(module), &PyModule_Type)) {
        PyErr_Format(PyExc_TypeError, "%s: the execution slot expects a module object", MODULE_NAME);
        return -1;
    }
    PyObject* module_name = PyModule_GetNameObject(module);
    PyObject* function =
        module_name != nullptr ? PyCMethod_New(&bm25_snippet_with_stride_def, module, module_name, nullptr) : nullptr;
    PyObject* function_name = function != nullptr ? PyObject_GetAttrString(function, "__name__") : nullptr;
    int status = -1;
    if (function_name != nullptr) {
        if (!PyUnicode_Check(function_name)) {
            PyErr_Format(PyExc_TypeError, "%s: the function's __name__ is not a str", MODULE_NAME);
        } else if (append_to_all(module, function_name) == 0 &&
                   PyObject_SetAttr(module, function_name, function) == 0) {
            status = 0;
        }
    }
    Py_XDECREF(function_name);
    Py_XDECREF(function);
    Py_XDECREF(module_name);
    return status;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = MODULE_NAME,
    .m_doc = "",
    .m_size = 0,
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__snippet(void) { return PyModuleDef_Init(&module_def); }
