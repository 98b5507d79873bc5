// What the column functions (best_spans, top_passages) share: their query and contents arguments,
// the window options, and the run of a batch with the interpreter lock released.
//
// ColumnInputs holds the two columns of a call and the references that keep their bytes alive:
// a str query is one row for every content row; anything else is a column (columns/text_column.hpp,
// companion/arrow_capsules.hpp). run_batch runs compute() -> Result with the lock released and
// turns every C++ exception into its Python exception once the lock is back: ColumnError as
// raise_column_error does, std::bad_alloc as MemoryError, anything else as the module's internal
// error. None crosses into the interpreter.
//
// The includer defines Py_LIMITED_API and includes Python.h first.
#pragma once

#ifndef Py_PYTHON_H
#error "include Python.h (with Py_LIMITED_API defined) before companion/column_call.hpp"
#endif

#include <exception>
#include <new>
#include <optional>
#include <string>

#include "bindings/call_arguments.hpp"
#include "bindings/language_names.hpp"
#include "columns/column_error.hpp"
#include "columns/span_column.hpp"
#include "columns/text_column.hpp"
#include "companion/arrow_capsules.hpp"
#include "companion/module_state.hpp"

namespace snippet::companion {

struct ColumnInputs {
    columns::TextColumn queries;
    columns::TextColumn contents;
    bool one_query = false;
    PyObject* query_owner = nullptr;
    PyObject* contents_owner = nullptr;

    ColumnInputs() = default;
    ColumnInputs(const ColumnInputs&) = delete;
    ColumnInputs& operator=(const ColumnInputs&) = delete;
    // Releasing a producer's arrays may run Python code (a producer written in Python), which must
    // not find the call's pending exception, if any: it is set aside meanwhile.
    ~ColumnInputs() {
        PyObject* pending = PyErr_GetRaisedException();
        queries = columns::TextColumn();
        contents = columns::TextColumn();
        Py_XDECREF(query_owner);
        Py_XDECREF(contents_owner);
        if (pending != nullptr) PyErr_SetRaisedException(pending);
    }

    // False with an exception set when either argument cannot be read.
    bool acquire(PyObject* query, PyObject* contents_object) {
        if (PyUnicode_Check(query)) {
            Py_ssize_t size = 0;
            const char* data = PyUnicode_AsUTF8AndSize(query, &size);
            if (data == nullptr) return false;
            one_query = true;
            queries.append_row(columns::TextRow{data, uint64_t(size)});
        } else if (!acquire_text_column(query, "query", queries, query_owner)) {
            return false;
        }
        return acquire_text_column(contents_object, "contents", contents, contents_owner);
    }
};

// window_size, stride and language (bound[...] at the given indices; null where not given), as
// bm25_snippet_with_stride converts and checks them, into `options` (threads left as they are).
inline bool convert_window_options(PyObject* module, const bindings::Signature& signature, PyObject* const* bound,
                                   Py_ssize_t window_size_at, Py_ssize_t stride_at, Py_ssize_t language_at,
                                   columns::BatchOptions& options) {
    long long window_size = bindings::DEFAULT_WINDOW_SIZE;
    long long stride = bindings::DEFAULT_STRIDE;
    std::string_view language_name = DEFAULT_LANGUAGE_NAME;
    PyObject* const window_size_object = bound[window_size_at];
    PyObject* const stride_object = bound[stride_at];
    if (window_size_object != nullptr &&
        !bindings::convert_integer(window_size_object, signature.names[size_t(window_size_at)], window_size)) {
        return false;
    }
    if (stride_object != nullptr && !bindings::convert_integer(stride_object, signature.names[size_t(stride_at)], stride)) {
        return false;
    }
    if (bound[language_at] != nullptr &&
        !bindings::convert_text(bound[language_at], signature, language_at, language_name)) {
        return false;
    }
    if (!bindings::check_shared_values(window_size, stride, language_name, options.language,
                                       InternalErrorRaiser{module})) {
        return false;
    }
    options.window_size = uint64_t(window_size);
    options.stride = uint64_t(stride);
    return true;
}

template <typename Result, typename Compute>
std::optional<Result> run_batch(PyObject* module, Compute&& compute) {
    std::optional<Result> result;
    std::optional<columns::ColumnError> column_error;
    bool no_memory = false;
    std::string internal;
    PyThreadState* thread_state = PyEval_SaveThread();
    try {
        result.emplace(compute());
    } catch (const columns::ColumnError& error) {
        column_error.emplace(error);
    } catch (const std::bad_alloc&) {
        no_memory = true;
    } catch (const std::exception& error) {
        internal = error.what();
        if (internal.empty()) internal = "internal error";
    } catch (...) {
        internal = "internal error: unknown C++ exception";
    }
    PyEval_RestoreThread(thread_state);
    if (column_error) {
        raise_column_error(*column_error);
    } else if (no_memory) {
        PyErr_NoMemory();
    } else if (!internal.empty()) {
        raise_internal_error(module, internal.c_str());
    }
    return result;
}

}  // namespace snippet::companion
