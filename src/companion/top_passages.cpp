// bm25_snippet._core.top_passages: the best passages of every row of a column, as a PassageArray.
//
// The arguments are checked as passages() checks its own (companion/options.hpp), the columns as
// best_spans reads them (companion/column_call.hpp); rows are computed with the interpreter lock
// released. Indexing the result builds the row's list of Passage objects on demand; the Arrow
// export hands the laid-out buffers over as they are.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <memory>

#include "bindings/call_arguments.hpp"
#include "columns/passage_column.hpp"
#include "companion/column_call.hpp"
#include "companion/functions.hpp"
#include "companion/options.hpp"
#include "companion/result_array.hpp"

namespace snippet::companion {

namespace {

constexpr const char* PASSAGE_ARRAY_NAME = "PassageArray";

// The values index both PARAMETER_NAMES and the bound arguments, so the two lists must keep the
// same order. It differs from the Parameter enum of passages(): UNIT is 8 here.
enum Parameter : Py_ssize_t {
    QUERY, CONTENTS, TOP_K, WINDOW_SIZE, STRIDE, LANGUAGE, OVERLAP, ORDER, UNIT, THREADS, PARAMETER_COUNT
};
constexpr std::array<const char*, PARAMETER_COUNT> PARAMETER_NAMES = {
    "query", "contents", "top_k", "window_size", "stride", "language", "overlap", "order", "unit", "threads"};
constexpr bindings::Signature SIGNATURE = {
    .function = "top_passages",
    .names = PARAMETER_NAMES,
    .required = CONTENTS + 1,
    .positional = CONTENTS + 1,
};

// Presents a finished PassageColumn as ResultRows. Nothing changes after construction, so the
// Python object and its Arrow exports can share one instance, and each access to a row builds new
// Python objects.
class PassageRows final : public ResultRows {
public:
    PassageRows(columns::PassageColumn passages, OffsetUnit unit) : passages_(std::move(passages)), unit_(unit) {}

    uint64_t size() const override { return passages_.size(); }
    PyObject* row(uint64_t row, PyObject* module) const override {
        if (passages_.is_null(row)) Py_RETURN_NONE;
        // Two levels of half-open ranges are followed: a row owns passages first to end - 1, and
        // each passage owns its matches likewise. The indices count across the whole column, hence
        // p - first as the list position: passages 4, 5 and 6 fill slots 0, 1 and 2.
        const uint64_t first = passages_.first_passage(row);
        const uint64_t end = passages_.end_passage(row);
        PyObject* unit = choice_name(UNITS, unit_);
        PyObject* list = unit != nullptr ? PyList_New(Py_ssize_t(end - first)) : nullptr;
        for (uint64_t p = first; list != nullptr && p < end; ++p) {
            // The row is turned back into the Passage struct so that build_passage makes the same
            // Python object here as for passages().
            Passage passage{.span = {uint64_t(passages_.start(p)), uint64_t(passages_.end(p))},
                            .score = passages_.score(p), .matches = {}};
            for (uint64_t m = passages_.first_match(p); m < passages_.end_match(p); ++m) {
                passage.matches.push_back({uint64_t(passages_.match_start(m)), uint64_t(passages_.match_end(m))});
            }
            PyObject* object = build_passage(module_state(module)->passage_type, passage, unit);
            if (object == nullptr) {
                // Clearing the list makes the function return null with the exception still set,
                // and leaving by break rather than return lets the unit string be released below.
                Py_CLEAR(list);
                break;
            }
            PyList_SetItem(list, Py_ssize_t(p - first), object);  // steals the reference
        }
        Py_XDECREF(unit);
        return list;
    }
    columns::SchemaLayout arrow_schema() const override { return columns::PassageColumn::arrow_schema(); }
    columns::ArrayLayout arrow_layout() const override { return passages_.arrow_layout(); }

private:
    columns::PassageColumn passages_;
    OffsetUnit unit_;
};

// Fills options in a fixed order, which decides the error reported when several arguments are
// wrong: window options first, then top_k, order, unit, overlap and finally threads. On false,
// options may be partly filled and must not be used.
bool parse_options(PyObject* module, const std::array<PyObject*, PARAMETER_COUNT>& bound,
                   columns::PassageOptions& options) {
    if (!convert_window_options(module, SIGNATURE, bound.data(), WINDOW_SIZE, STRIDE, LANGUAGE, options.batch)) {
        return false;
    }
    long long top_k = DEFAULT_TOP_K;
    PassageOrder order = PassageOrder::Score;
    if (!convert_top_k(bound[TOP_K], PARAMETER_NAMES[TOP_K], top_k) ||
        !convert_choice(bound[ORDER], SIGNATURE, ORDER, DEFAULT_ORDER, ORDERS, order, module) ||
        !convert_choice(bound[UNIT], SIGNATURE, UNIT, DEFAULT_UNIT, UNITS, options.unit, module) ||
        !convert_flag(bound[OVERLAP], SIGNATURE, OVERLAP, options.overlap) ||
        !convert_threads(bound[THREADS], options.batch.threads)) {
        return false;
    }
    // The cast comes only after convert_top_k has accepted the value, since a negative number
    // would wrap to a huge count.
    options.top_k = uint64_t(top_k);
    options.by_position = order == PassageOrder::Position;
    return true;
}

PyObject* top_passages(PyObject* module, PyObject* const* args, Py_ssize_t positional_count, PyObject* keyword_names) {
    std::array<PyObject*, PARAMETER_COUNT> bound{};
    if (!bindings::bind_arguments(SIGNATURE, args, positional_count, keyword_names, bound)) return nullptr;
    columns::PassageOptions options;
    if (!parse_options(module, bound, options)) return nullptr;

    // inputs is declared outside the lambda because the computation reads the columns through it
    // by reference, so it has to live until run_batch returns.
    ColumnInputs inputs;
    if (!inputs.acquire(bound[QUERY], bound[CONTENTS])) return nullptr;
    // The whole column is computed and wrapped inside the batch, without the interpreter lock, so
    // the lambda must use no Python object. Only new_result, after the batch, creates one.
    auto rows = run_batch<std::shared_ptr<const ResultRows>>(module, [&] {
        return std::make_shared<const PassageRows>(
            columns::top_passages(inputs.queries, inputs.one_query, inputs.contents, options), options.unit);
    });
    if (!rows) return nullptr;
    // Moving the pointer hands this function's share to the Python object, so the column is freed
    // once that object and its exports are gone.
    return new_result(module, PASSAGE_ARRAY_NAME, std::move(*rows));
}

}  // namespace

PyMethodDef top_passages_def = {
    .ml_name = "top_passages",
    .ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(top_passages)),
    .ml_flags = METH_FASTCALL | METH_KEYWORDS,
    .ml_doc = "top_passages(query, contents, *, top_k=3, window_size=50, stride=10, language=\"english\", "
              "overlap=False, order=\"score\", unit=\"codepoint\", threads=None)\n"
              "--\n"
              "\n"
              "The passages(...) of every row of contents, as a PassageArray (a list of Passage per row, or None).",
};

// The last component of this name has to equal PASSAGE_ARRAY_NAME, by which new_result finds the
// type on the module.
int add_passage_array_type(PyObject* module) {
    return add_result_type(module, "bm25_snippet.PassageArray",
                           "The passages of each row (a list of Passage), or None for a null row.\n\n"
                           "Exports list<struct<start: int64, end: int64, score: float64,\n"
                           "matches: list<struct<start: int64, end: int64>>>> through the Arrow PyCapsule interface.");
}

}  // namespace snippet::companion
