// The per-module state of bm25_snippet._core and the helpers every function file uses with it.
//
// The module keeps no process-wide interpreter object: its state -- the class of its
// internal-error exception and the Passage class its functions return -- lives in the module
// object's state, filled by the execution slot and released with the module. So two interpreters
// never share an object of this module, and it may declare one interpreter lock per
// subinterpreter. A function defined in any file of the module receives the module object as its
// first argument (functions are made with PyCMethod_New on the module) and reaches the state
// through it.
//
// The includer defines Py_LIMITED_API and includes Python.h first. Every function here runs with
// the interpreter lock held.
#pragma once

#ifndef Py_PYTHON_H
#error "include Python.h (with Py_LIMITED_API defined) before companion/module_state.hpp"
#endif

namespace snippet::companion {

struct ModuleState {
    // Derives from BaseException, so that a broad `except Exception` does not swallow a bug.
    PyObject* internal_error;
    // bm25_snippet.Passage, defined in Python (python/bm25_snippet/_passage.py).
    PyObject* passage_type;
};

inline ModuleState* module_state(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

// Raises the module's internal-error exception with `message`; `module` is the function's self.
void raise_internal_error(PyObject* module, const char* message);

// A callable for the shared helpers (bindings/call_arguments.hpp) that take the raiser.
struct InternalErrorRaiser {
    PyObject* module;
    void operator()(const char* message) const { raise_internal_error(module, message); }
};

}  // namespace snippet::companion
