// The functions of bm25_snippet._core, one definition per function, each in the file of its topic.
//
// module.cpp adds every definition listed in its FUNCTIONS table to the module; a new function is
// a new source file in this directory (CMake picks it up), a declaration here and one line in that
// table. Each function is METH_FASTCALL | METH_KEYWORDS and receives the module object as self
// (see module_state.hpp); its docstring starts with the text signature the interpreter shows.
#pragma once

#ifndef Py_PYTHON_H
#error "include Python.h (with Py_LIMITED_API defined) before companion/functions.hpp"
#endif

#include "lib/passages.hpp"

namespace snippet::companion {

// best_spans.cpp: the best window of every row of a column, and the SpanArray type it returns.
extern PyMethodDef best_spans_def;
int add_span_array_type(PyObject* module);

// passages.cpp: several passages, or the best one, with scores and match offsets.
extern PyMethodDef passages_def;
extern PyMethodDef best_passage_def;
// Passage(start, end, score, matches, unit) of the module's Passage type; `unit` is the unit's name.
PyObject* build_passage(PyObject* passage_type, const Passage& passage, PyObject* unit);

// top_passages.cpp: the passages of every row of a column, and the PassageArray type it returns.
extern PyMethodDef top_passages_def;
int add_passage_array_type(PyObject* module);

}  // namespace snippet::companion
