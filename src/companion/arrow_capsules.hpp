// The Python edge of the columns code: from a caller's object to a TextColumn, and from a result
// to the capsules of the Arrow PyCapsule interface.
//
// acquire_text_column(object, argument, column, keep_alive) reads, in this order of preference:
//   - an object with __arrow_c_stream__: the stream is read to its end (under the interpreter
//     lock: a producer written in Python may need it) and released with its capsule; the arrays
//     stay in the column;
//   - an object with __arrow_c_array__: the array is moved out of its capsule into the column;
//   - any other iterable but str and bytes: its items, each a str or None, as views of the
//     strings' own UTF-8 buffers; keep_alive receives a list that holds every item, so no string
//     dies (another thread may empty the caller's list while the lock is released).
// On failure it sets a Python exception: TypeError for a column of another type (naming its Arrow
// format) or an item that is not a str, ValueError for a malformed column or a failing stream.
//
// schema_capsule, array_capsule and stream_capsule export a result afresh on every call; each
// capsule's destructor releases its struct unless a consumer moved it out, then frees it.
//
// The includer defines Py_LIMITED_API and includes Python.h first. Everything here runs with the
// interpreter lock held.
#pragma once

#ifndef Py_PYTHON_H
#error "include Python.h (with Py_LIMITED_API defined) before companion/arrow_capsules.hpp"
#endif

#include <memory>

#include "columns/arrow_export.hpp"
#include "columns/column_error.hpp"
#include "columns/text_column.hpp"

namespace snippet::companion {

bool acquire_text_column(PyObject* object, const char* argument, columns::TextColumn& column, PyObject*& keep_alive);

// Sets the Python exception for a failure of the columns code.
void raise_column_error(const columns::ColumnError& error);

// threads=None: the CPUs this process may run on; otherwise an integer of at least 1.
bool convert_threads(PyObject* object, unsigned& threads);

PyObject* schema_capsule(const columns::SchemaLayout& layout);
PyObject* array_capsule(std::shared_ptr<const void> owner, const columns::ArrayLayout& layout);
PyObject* stream_capsule(std::shared_ptr<const void> owner, columns::SchemaLayout schema, columns::ArrayLayout layout);

}  // namespace snippet::companion
