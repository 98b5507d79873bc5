// The Python extension module _snippet: a thin layer over select_best_window.
//
// Written against the stable ABI of CPython 3.12, so one binary serves 3.12 and every later
// version. Multi-phase initialisation: PyInit__snippet only hands out the module definition; the
// interpreter creates the module and runs the one execution slot, which adds the function. The
// module keeps no state; the internal-error exception class is created where it is raised.
//
// The function binds its arguments by hand from the fast-call vector (no tuple or dict is built),
// converts all five before checking any value, and releases the interpreter lock only around the
// core, which touches no interpreter object: it reads the strings' cached UTF-8 buffers, which the
// caller's argument vector keeps alive. Those steps, and the checks' messages and order, are shared
// with the companion package's module (bindings/call_arguments.hpp). Every C++ exception is caught
// before the lock is taken back and turned into a Python exception afterwards; none crosses into
// the interpreter.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "base/types.hpp"
#include "bindings/call_arguments.hpp"
#include "bindings/language_names.hpp"
#include "lib/select_best_window.hpp"

namespace {

namespace bindings = snippet::bindings;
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
// query and content have no default; every parameter may be given by position.
constexpr bindings::Signature SIGNATURE = {
    .function = FUNCTION_NAME,
    .names = PARAMETER_NAMES,
    .required = CONTENT + 1,
    .positional = PARAMETER_COUNT,
};

// The class derives from BaseException so that a broad `except Exception` in the caller does not
// swallow a bug of this module. It is made afresh on this path, which no valid input reaches, in
// the interpreter that raises it: a class kept in a process-wide static would be one
// interpreter's object raised in another (legacy subinterpreters share this module's code), and
// the module keeps no state to hold one per interpreter. Deliberately not a module attribute: the
// module's contents are the function and __all__ only.
void raise_internal_error(const char* message) {
    PyObject* type = PyErr_NewException("_snippet.InternalError", PyExc_BaseException, nullptr);
    bindings::raise_internal_error(type, message);
    // The raised exception holds its own reference to the class.
    Py_XDECREF(type);
}

PyObject* build_result(snippet::CharSpan span) { return bindings::offset_pair(span.start, span.end); }

PyObject* bm25_snippet_with_stride(PyObject* /*module*/, PyObject* const* args, Py_ssize_t positional_count,
                                   PyObject* keyword_names) {
    std::array<PyObject*, PARAMETER_COUNT> bound{};
    if (!bindings::bind_arguments(SIGNATURE, args, positional_count, keyword_names, bound)) return nullptr;

    std::string_view query;
    std::string_view content;
    long long window_size = bindings::DEFAULT_WINDOW_SIZE;
    long long stride = bindings::DEFAULT_STRIDE;
    std::string_view language_name = snippet::DEFAULT_LANGUAGE_NAME;
    if (!bindings::convert_text(bound[QUERY], SIGNATURE, QUERY, query) ||
        !bindings::convert_text(bound[CONTENT], SIGNATURE, CONTENT, content)) {
        return nullptr;
    }
    if (bound[WINDOW_SIZE] != nullptr &&
        !bindings::convert_integer(bound[WINDOW_SIZE], PARAMETER_NAMES[WINDOW_SIZE], window_size)) {
        return nullptr;
    }
    if (bound[STRIDE] != nullptr && !bindings::convert_integer(bound[STRIDE], PARAMETER_NAMES[STRIDE], stride)) {
        return nullptr;
    }
    if (bound[LANGUAGE] != nullptr && !bindings::convert_text(bound[LANGUAGE], SIGNATURE, LANGUAGE, language_name)) {
        return nullptr;
    }
    Language language{};
    if (!bindings::check_shared_values(window_size, stride, language_name, language, raise_internal_error)) {
        return nullptr;
    }

    const auto outcome = bindings::run_released<snippet::CharSpan>([&] {
        return snippet::select_best_window(query, content, uint64_t(window_size), uint64_t(stride), language);
    });
    return bindings::finish_outcome(outcome, build_result, raise_internal_error);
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
