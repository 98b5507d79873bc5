// The Python objects that hand a column's results back: SpanArray (and its siblings), read-only
// and exporting themselves through the Arrow PyCapsule interface.
//
// A result type wraps a shared ResultRows: the finished column. Its objects have len(), indexing
// (negative indices count from the end; one row as a Python value, None for a null row), iteration,
// tolist(), and __arrow_c_schema__, __arrow_c_array__ and __arrow_c_stream__, each of which builds
// fresh structs (columns/arrow_export.hpp) that keep the column alive through a shared pointer, so
// a consumer may hold them after the Python object is gone. requested_schema is accepted and, as
// the protocol allows, ignored: the result has one type. The types cannot be instantiated from
// Python; they are heap types of the module (PyType_FromModuleAndSpec), added to it as
// attributes by add_result_type.
//
// The includer defines Py_LIMITED_API and includes Python.h first; everything runs with the
// interpreter lock held.
#pragma once

#ifndef Py_PYTHON_H
#error "include Python.h (with Py_LIMITED_API defined) before companion/result_array.hpp"
#endif

#include <cstdint>
#include <memory>

#include "columns/arrow_export.hpp"

namespace snippet::companion {

class ResultRows {
public:
    virtual ~ResultRows() = default;
    virtual uint64_t size() const = 0;
    // Row `row` as a new reference (None for a null row), or null with an exception set; `module`
    // is the module object, for types it defines.
    virtual PyObject* row(uint64_t row, PyObject* module) const = 0;
    virtual columns::SchemaLayout arrow_schema() const = 0;
    virtual columns::ArrayLayout arrow_layout() const = 0;
};

// Creates the type (a name such as "bm25_snippet.SpanArray", a string literal) and adds it to the
// module under its last component; -1 with an exception set on failure.
int add_result_type(PyObject* module, const char* qualified_name, const char* doc);

// A new object of the module's type `name` (its attribute name) holding `rows`; null with an exception set on failure.
PyObject* new_result(PyObject* module, const char* name, std::shared_ptr<const ResultRows> rows);

}  // namespace snippet::companion
