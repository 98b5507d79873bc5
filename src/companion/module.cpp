// The extension module bm25_snippet._core: the native half of the companion package.
//
// Stable ABI of CPython 3.12, so one binary serves 3.12 and every later version, like _snippet,
// and built on the same core library. Multi-phase initialisation: PyInit__core only hands out the
// module definition; the execution slot fills the module's state (module_state.hpp), adds the
// LANGUAGES tuple and one function object per entry of FUNCTIONS. Holding no process-wide
// interpreter object, the module declares support for a separate interpreter lock per
// subinterpreter.
//
// The public API is the Python package around this module (python/bm25_snippet): it re-exports
// what this module defines and adds what is best written in Python.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>

#include "bindings/call_arguments.hpp"
#include "bindings/language_names.hpp"
#include "companion/functions.hpp"
#include "companion/module_state.hpp"

namespace snippet::companion {

void raise_internal_error(PyObject* module, const char* message) {
    bindings::raise_internal_error(module_state(module)->internal_error, message);
}

}  // namespace snippet::companion

namespace {

using snippet::companion::ModuleState;
using snippet::companion::module_state;

constexpr const char* MODULE_NAME = "bm25_snippet._core";
constexpr const char* MODULE_DOC = "Native part of bm25_snippet: passages, match offsets and units.";
// The package's pure-Python module that defines the Passage class; importing it from the
// execution slot is safe while the package itself is still being imported, as it imports nothing
// of the package.
constexpr const char* PASSAGE_MODULE = "bm25_snippet._passage";
constexpr const char* INTERNAL_ERROR_NAME = "bm25_snippet.InternalError";
constexpr const char* INTERNAL_ERROR_DOC =
    "A broken internal invariant of bm25_snippet: a bug, never a consequence of the input.";

// Every function of the module (see functions.hpp).
constexpr std::array FUNCTIONS = {
    &snippet::companion::best_spans_def,
    &snippet::companion::passages_def,
    &snippet::companion::best_passage_def,
    &snippet::companion::top_passages_def,
};

PyObject* language_names() {
    PyObject* names = PyTuple_New(Py_ssize_t(snippet::LANGUAGE_NAMES.size()));
    if (names == nullptr) return nullptr;
    for (size_t i = 0; i < snippet::LANGUAGE_NAMES.size(); ++i) {
        const std::string_view name = snippet::LANGUAGE_NAMES[i].name;
        PyObject* text = PyUnicode_FromStringAndSize(name.data(), Py_ssize_t(name.size()));
        if (text == nullptr) {
            Py_DECREF(names);
            return nullptr;
        }
        // Steals the reference; cannot fail on a fresh tuple of the right size.
        PyTuple_SetItem(names, Py_ssize_t(i), text);
    }
    return names;
}

int add_functions(PyObject* module) {
    PyObject* module_name = PyModule_GetNameObject(module);
    if (module_name == nullptr) return -1;
    int status = 0;
    for (PyMethodDef* definition : FUNCTIONS) {
        PyObject* function = PyCMethod_New(definition, module, module_name, nullptr);
        if (function == nullptr || PyModule_AddObjectRef(module, definition->ml_name, function) < 0) status = -1;
        Py_XDECREF(function);
        if (status < 0) break;
    }
    Py_DECREF(module_name);
    return status;
}

int exec_module(PyObject* module) {
    ModuleState* state = module_state(module);
    if (state == nullptr) return -1;
    state->internal_error =
        PyErr_NewExceptionWithDoc(INTERNAL_ERROR_NAME, INTERNAL_ERROR_DOC, PyExc_BaseException, nullptr);
    if (state->internal_error == nullptr) return -1;
    if (PyModule_AddObjectRef(module, "InternalError", state->internal_error) < 0) return -1;

    PyObject* passage_module = PyImport_ImportModule(PASSAGE_MODULE);
    state->passage_type = passage_module != nullptr ? PyObject_GetAttrString(passage_module, "Passage") : nullptr;
    Py_XDECREF(passage_module);
    if (state->passage_type == nullptr) return -1;

    PyObject* languages = language_names();
    const int status = languages != nullptr ? PyModule_AddObjectRef(module, "LANGUAGES", languages) : -1;
    Py_XDECREF(languages);
    if (status < 0) return -1;
    if (snippet::companion::add_span_array_type(module) < 0 || snippet::companion::add_passage_array_type(module) < 0) {
        return -1;
    }
    return add_functions(module);
}

int traverse_module(PyObject* module, visitproc visit, void* arg) {
    ModuleState* state = module_state(module);
    if (state != nullptr) {
        Py_VISIT(state->internal_error);
        Py_VISIT(state->passage_type);
    }
    return 0;
}

int clear_module(PyObject* module) {
    ModuleState* state = module_state(module);
    if (state != nullptr) {
        Py_CLEAR(state->internal_error);
        Py_CLEAR(state->passage_type);
    }
    return 0;
}

void free_module(void* module) { clear_module(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = MODULE_NAME,
    .m_doc = MODULE_DOC,
    .m_size = sizeof(ModuleState),
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = traverse_module,
    .m_clear = clear_module,
    .m_free = free_module,
};

}  // namespace

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&module_def); }
