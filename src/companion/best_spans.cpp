// bm25_snippet._core.best_spans: the best window of every row of a column, as a SpanArray.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <memory>

#include "bindings/call_arguments.hpp"
#include "columns/span_column.hpp"
#include "companion/column_call.hpp"
#include "companion/functions.hpp"
#include "companion/result_array.hpp"

namespace snippet::companion {

namespace {

constexpr const char* SPAN_ARRAY_NAME = "SpanArray";

// The enumerators index both PARAMETER_NAMES and the bound argument array, so all three must keep
// the same order.
enum Parameter : Py_ssize_t { QUERY, CONTENTS, WINDOW_SIZE, STRIDE, LANGUAGE, THREADS, PARAMETER_COUNT };
constexpr std::array<const char*, PARAMETER_COUNT> PARAMETER_NAMES = {"query",  "contents", "window_size",
                                                                      "stride", "language", "threads"};
// CONTENTS + 1 is 2: query and contents are required and may be positional, while the four options
// after them are keyword-only.
constexpr bindings::Signature SIGNATURE = {
    .function = "best_spans",
    .names = PARAMETER_NAMES,
    .required = CONTENTS + 1,
    .positional = CONTENTS + 1,
};

// Owns the spans by value, so single rows and the Arrow layout are read from the same storage.
class SpanRows final : public ResultRows {
public:
    explicit SpanRows(columns::SpanColumn spans) : spans_(std::move(spans)) {}

    uint64_t size() const override { return spans_.size(); }
    PyObject* row(uint64_t row, PyObject* /*module*/) const override {
        if (spans_.is_null(row)) Py_RETURN_NONE;
        // The casts matter: "LL" reads two long long values from a variadic call, which converts
        // nothing to that type.
        return Py_BuildValue("(LL)", static_cast<long long>(spans_.start(row)), static_cast<long long>(spans_.end(row)));
    }
    columns::SchemaLayout arrow_schema() const override { return columns::SpanColumn::arrow_schema(); }
    columns::ArrayLayout arrow_layout() const override { return spans_.arrow_layout(); }

private:
    columns::SpanColumn spans_;
};

// Options are converted before the columns are acquired, so a bad window_size fails before a
// caller's stream is consumed.
PyObject* best_spans(PyObject* module, PyObject* const* args, Py_ssize_t positional_count, PyObject* keyword_names) {
    // Starts as all nulls; an option still null after binding takes its default.
    std::array<PyObject*, PARAMETER_COUNT> bound{};
    if (!bindings::bind_arguments(SIGNATURE, args, positional_count, keyword_names, bound)) return nullptr;

    columns::BatchOptions options;
    if (!convert_window_options(module, SIGNATURE, bound.data(), WINDOW_SIZE, STRIDE, LANGUAGE, options)) {
        return nullptr;
    }
    if (!convert_threads(bound[THREADS], options.threads)) return nullptr;

    // Must outlive the batch, which reads the rows through views; its destructor releases them on
    // every return path, with the lock held again.
    ColumnInputs inputs;
    if (!inputs.acquire(bound[QUERY], bound[CONTENTS])) return nullptr;
    // The lambda runs without the interpreter lock, so it must not touch Python objects.
    // Allocating the rows inside it lets run_batch turn std::bad_alloc into MemoryError.
    auto spans = run_batch<std::shared_ptr<const ResultRows>>(module, [&] {
        return std::make_shared<const SpanRows>(columns::best_spans(inputs.queries, inputs.one_query, inputs.contents, options));
    });
    // An empty optional means run_batch has already set the exception.
    if (!spans) return nullptr;
    return new_result(module, SPAN_ARRAY_NAME, std::move(*spans));
}

}  // namespace

// The method flags make the interpreter call best_spans with its real four-parameter signature,
// despite the cast. The defaults in the docstring are plain text and must be kept in step with the
// constants used in convert_window_options.
PyMethodDef best_spans_def = {
    .ml_name = "best_spans",
    .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(best_spans)),
    .ml_flags = METH_FASTCALL | METH_KEYWORDS,
    .ml_doc = "best_spans(query, contents, *, window_size=50, stride=10, language=\"english\", threads=None)\n"
              "--\n"
              "\n"
              "The best window of every row of contents, as a SpanArray of (start, end) in code points.",
};

// Called from exec_module, where a negative result makes the import fail.
int add_span_array_type(PyObject* module) {
    return add_result_type(module, "bm25_snippet.SpanArray",
                           "The (start, end) code-point offsets of the best window of each row, or None.\n\n"
                           "Exports struct<start: int64, end: int64> through the Arrow PyCapsule interface.");
}

}  // namespace snippet::companion
