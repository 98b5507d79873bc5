// passages() and best_passage(): the binding of select_passages (lib/passages.hpp).
//
// Arguments are bound and checked in one order: first the five the function shares with
// bm25_snippet_with_stride, exactly as that function does (every conversion, then window_size,
// stride, language), then this function's own: top_k, order, unit, overlap, each converted and
// checked in turn. Only then is the interpreter lock released, around the core and the conversion
// of its byte offsets into the requested unit, which read nothing but the strings' cached UTF-8
// buffers (kept alive by the caller's argument vector). The result is built after the lock is
// taken back: one Passage per passage, its matches a tuple of (start, end) tuples, its unit the
// name the caller gave.
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bindings/call_arguments.hpp"
#include "companion/functions.hpp"
#include "companion/module_state.hpp"
#include "companion/options.hpp"
#include "lib/passages.hpp"

namespace snippet::companion {

namespace {

// The fields of Passage in the order of its dataclass definition (python/bm25_snippet/_passage.py).
constexpr std::array<const char*, 5> PASSAGE_FIELDS = {"start", "end", "score", "matches", "unit"};

// A Passage made the way object.__setattr__ would fill it: a new instance from the class's own
// allocator, each slot set through the generic attribute path, which skips the frozen class's
// __setattr__. The dataclass's generated __init__ (five frozen-guarded assignments) costs several
// times more than the rest of a call on a short content. Takes a reference to each field.
PyObject* new_passage(PyObject* passage_type, std::array<PyObject*, 5>& fields) {
    // Under the limited API the fields of PyTypeObject are not accessible, so the allocator has to
    // be fetched with PyType_GetSlot. Calling it directly with an empty tuple and no keywords
    // creates the instance without running __init__, which leaves every field unset until the loop
    // below fills it.
    auto* const allocate = reinterpret_cast<newfunc>(PyType_GetSlot(reinterpret_cast<PyTypeObject*>(passage_type), Py_tp_new));
    PyObject* no_arguments = allocate != nullptr ? PyTuple_New(0) : nullptr;
    PyObject* passage = no_arguments != nullptr
                            ? allocate(reinterpret_cast<PyTypeObject*>(passage_type), no_arguments, nullptr)
                            : nullptr;
    Py_XDECREF(no_arguments);
    // A failure clears passage, and the loop condition then ends the loop, so no further attribute
    // is set while an exception is pending and the half-filled instance is already released.
    for (size_t i = 0; passage != nullptr && i < fields.size(); ++i) {
        PyObject* name = PyUnicode_InternFromString(PASSAGE_FIELDS[i]);
        const int status = name != nullptr ? PyObject_GenericSetAttr(passage, name, fields[i]) : -1;
        Py_XDECREF(name);
        if (status < 0) Py_CLEAR(passage);
    }
    // Returning null with no exception set breaks the C API's contract, so the one path that may
    // have raised nothing, a missing slot, sets an error itself.
    if (allocate == nullptr && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "Passage has no allocator");
    return passage;
}

}  // namespace

// Creates the five field values in the order of PASSAGE_FIELDS, each only if the one before
// succeeded, so the first exception is the one reported and later entries stay null. Returns a new
// reference, or null with an exception set. unit is borrowed from the caller, and the same string
// can serve many passages.
PyObject* build_passage(PyObject* passage_type, const Passage& passage, PyObject* unit) {
    std::array<PyObject*, 5> fields{};
    fields[0] = PyLong_FromUnsignedLongLong(passage.span.start);
    fields[1] = fields[0] != nullptr ? PyLong_FromUnsignedLongLong(passage.span.end) : nullptr;
    fields[2] = fields[1] != nullptr ? PyFloat_FromDouble(passage.score) : nullptr;
    fields[3] = fields[2] != nullptr ? PyTuple_New(Py_ssize_t(passage.matches.size())) : nullptr;
    bool complete = fields[3] != nullptr;
    for (size_t i = 0; complete && i < passage.matches.size(); ++i) {
        PyObject* match = bindings::offset_pair(passage.matches[i].start, passage.matches[i].end);
        complete = match != nullptr;
        // PyTuple_SetItem steals the reference to match, so it is not released here. If a later
        // pair fails, the partly filled tuple is dropped with its remaining slots null, which
        // tuple deallocation accepts.
        if (complete) PyTuple_SetItem(fields[3], Py_ssize_t(i), match);
    }
    // Taking a reference of its own lets the loop below release all five fields alike, without
    // consuming the caller's reference to unit.
    if (complete) fields[4] = Py_NewRef(unit);
    PyObject* result = complete ? new_passage(passage_type, fields) : nullptr;
    // Setting an attribute takes its own reference, so the local ones are released on success and
    // on failure; Py_XDECREF skips the fields that were never made.
    for (PyObject* field : fields) Py_XDECREF(field);
    return result;
}

namespace {

// The shared parameters lead, in the function's order, so that their indices are the same in
// both signatures.
enum Parameter : Py_ssize_t { QUERY, CONTENT, WINDOW_SIZE, STRIDE, LANGUAGE, UNIT, TOP_K, OVERLAP, ORDER, COUNT };

constexpr const char* PASSAGES_NAME = "passages";
// The names must stand in the order of Parameter, since an argument is bound and reported by its
// index: LANGUAGE is 4 and names[4] is "language".
constexpr std::array<const char*, COUNT> PASSAGES_PARAMETERS = {
    "query", "content", "window_size", "stride", "language", "unit", "top_k", "overlap", "order"};
// CONTENT + 1 is 2: query and content are required and may be positional, while the rest are
// keyword-only, as the * in the docstring's signature says.
constexpr bindings::Signature PASSAGES_SIGNATURE = {
    .function = PASSAGES_NAME, .names = PASSAGES_PARAMETERS, .required = CONTENT + 1, .positional = CONTENT + 1};

constexpr const char* BEST_PASSAGE_NAME = "best_passage";
// TOP_K is 6, so the array holds exactly the parameters before it, QUERY to UNIT. A parameter
// placed ahead of TOP_K in the enum therefore joins this signature too and needs a name in both
// arrays.
constexpr std::array<const char*, TOP_K> BEST_PASSAGE_PARAMETERS = {"query",  "content",  "window_size",
                                                                    "stride", "language", "unit"};
constexpr bindings::Signature BEST_PASSAGE_SIGNATURE = {.function = BEST_PASSAGE_NAME,
                                                        .names = BEST_PASSAGE_PARAMETERS,
                                                        .required = CONTENT + 1,
                                                        .positional = CONTENT + 1};

// The first line, followed by "--" and an empty line, is the form from which CPython derives
// __text_signature__. It has to begin with the function's name and be kept in step with the real
// parameters by hand.
constexpr const char* PASSAGES_DOC =
    "passages(query, content, *, top_k=3, window_size=50, stride=10, language=\"english\", overlap=False, "
    "order=\"score\", unit=\"codepoint\")\n"
    "--\n"
    "\n"
    "The best passages of content for query: a list of between 1 and top_k Passage.\n"
    "\n"
    "The windows and their scores are those of _snippet.bm25_snippet_with_stride. They are ranked by\n"
    "score, highest first, ties to the earlier window, and taken in that order, skipping a window\n"
    "that shares a word with one already taken unless overlap is True. A window that holds no query\n"
    "term (score 0.0) is taken only when nothing else was, so the list is never empty: when no query\n"
    "term occurs it is the first window, with score 0.0 and no matches. A content of at most\n"
    "window_size words is one passage, the whole content.\n"
    "\n"
    "order=\"score\" returns the passages by rank, order=\"position\" by start. unit says how start,\n"
    "end and the matches count: \"codepoint\" (str indices), \"utf16\" (UTF-16 code units) or \"utf8\"\n"
    "(bytes of the UTF-8 encoding).";

constexpr const char* BEST_PASSAGE_DOC =
    "best_passage(query, content, *, window_size=50, stride=10, language=\"english\", unit=\"codepoint\")\n"
    "--\n"
    "\n"
    "The best passage of content for query, as a Passage: passages(..., top_k=1)[0].\n"
    "\n"
    "In code points its (start, end) is exactly _snippet.bm25_snippet_with_stride(query, content,\n"
    "window_size, stride, language); its score is that window's BM25 score (0.0 when no query term\n"
    "occurs) and its matches the offsets of the query words inside it.";

// The checked arguments in plain C++ form, so that compute needs no Python object. query and
// content are views that own nothing, so a Request must not outlive the strings it was parsed
// from.
struct Request {
    std::string_view query;
    std::string_view content;
    long long window_size = bindings::DEFAULT_WINDOW_SIZE;
    long long stride = bindings::DEFAULT_STRIDE;
    Language language = Language::English;
    OffsetUnit unit = OffsetUnit::CodePoint;
    // best_passage has no top_k parameter and parse_request leaves this field alone for it, so
    // this 1 is what limits its result to a single passage.
    long long top_k = 1;
    bool overlap = false;
    PassageOrder order = PassageOrder::Score;
};

// Binds and checks the arguments of `signature` (passages' or best_passage's) into `request`.
bool parse_request(PyObject* module, const bindings::Signature& signature, PyObject* const* args,
                   Py_ssize_t positional_count, PyObject* keyword_names, Request& request) {
    // Every entry starts as null, and an optional argument that was not passed stays null; the
    // tests below read that as "keep the default".
    std::array<PyObject*, COUNT> bound{};
    // The span is cut to the signature's own length, 9 entries for passages and 6 for
    // best_passage, while indices into bound mean the same for both.
    const auto parameters = std::span<PyObject*>(bound.data(), signature.names.size());
    if (!bindings::bind_arguments(signature, args, positional_count, keyword_names, parameters)) return false;

    std::string_view language_name = DEFAULT_LANGUAGE_NAME;
    if (!bindings::convert_text(bound[QUERY], signature, QUERY, request.query) ||
        !bindings::convert_text(bound[CONTENT], signature, CONTENT, request.content)) {
        return false;
    }
    if (bound[WINDOW_SIZE] != nullptr &&
        !bindings::convert_integer(bound[WINDOW_SIZE], signature.names[WINDOW_SIZE], request.window_size)) {
        return false;
    }
    if (bound[STRIDE] != nullptr &&
        !bindings::convert_integer(bound[STRIDE], signature.names[STRIDE], request.stride)) {
        return false;
    }
    if (bound[LANGUAGE] != nullptr && !bindings::convert_text(bound[LANGUAGE], signature, LANGUAGE, language_name)) {
        return false;
    }
    // compute casts these integers to uint64_t, where a negative one would wrap to a huge value,
    // so they have to be checked before this function returns true.
    if (!bindings::check_shared_values(request.window_size, request.stride, language_name, request.language,
                                       InternalErrorRaiser{module})) {
        return false;
    }
    // True for passages (9 > 6) and false for best_passage (6 > 6), whose signature has neither
    // top_k nor order.
    if (parameters.size() > TOP_K) {
        if (!convert_top_k(bound[TOP_K], signature.names[TOP_K], request.top_k) ||
            !convert_choice(bound[ORDER], signature, ORDER, DEFAULT_ORDER, ORDERS, request.order, module)) {
            return false;
        }
    }
    if (!convert_choice(bound[UNIT], signature, UNIT, DEFAULT_UNIT, UNITS, request.unit, module)) return false;
    // With best_passage's 6 parameters the comparison with OVERLAP, which is 7, is already true,
    // so the call succeeds without looking at an argument that does not exist.
    return parameters.size() <= OVERLAP || convert_flag(bound[OVERLAP], signature, OVERLAP, request.overlap);
}

// Runs for both entry points while the interpreter lock is released, so nothing in it may touch a
// Python object or raise a Python exception.
std::vector<Passage> compute(const Request& request) {
    std::vector<Passage> passages =
        select_passages(request.query, request.content, uint64_t(request.window_size), uint64_t(request.stride),
                        request.language, uint64_t(request.top_k), request.overlap);
    // The offsets index the UTF-8 bytes until this call: in "é b" the letter b is at byte 3 but at
    // code point 2. Converting never reverses the order of two offsets, so the sort below may
    // compare converted starts.
    convert_passage_offsets(request.content, request.unit, passages);
    // For PassageOrder::Score nothing is done, and the order in which select_passages returned the
    // passages stands.
    if (request.order == PassageOrder::Position) {
        std::sort(passages.begin(), passages.end(),
                  [](const Passage& a, const Passage& b) { return a.span.start < b.span.start; });
    }
    return passages;
}

// Returns a new list, or null with an exception set. If one passage fails, dropping the list also
// releases those already stored in it, because PyList_SetItem took over their references.
PyObject* build_list(PyObject* passage_type, const std::vector<Passage>& passages, PyObject* unit) {
    PyObject* list = PyList_New(Py_ssize_t(passages.size()));
    if (list == nullptr) return nullptr;
    for (size_t i = 0; i < passages.size(); ++i) {
        PyObject* passage = build_passage(passage_type, passages[i], unit);
        if (passage == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, Py_ssize_t(i), passage);
    }
    return list;
}

PyObject* passages(PyObject* module, PyObject* const* args, Py_ssize_t positional_count, PyObject* keyword_names) {
    Request request;
    if (!parse_request(module, PASSAGES_SIGNATURE, args, positional_count, keyword_names, request)) return nullptr;
    const auto outcome = bindings::run_released<std::vector<Passage>>([&] { return compute(request); });
    // The reference is borrowed from the module state, so it is not released here.
    PyObject* passage_type = module_state(module)->passage_type;
    return bindings::finish_outcome(
        outcome,
        [&](const std::vector<Passage>& result) -> PyObject* {
            // One string is made per call and shared by every passage in the list. Each passage
            // holds its own reference, so this one is released whether or not the list could be
            // built.
            PyObject* unit = choice_name(UNITS, request.unit);
            PyObject* list = unit != nullptr ? build_list(passage_type, result, unit) : nullptr;
            Py_XDECREF(unit);
            return list;
        },
        InternalErrorRaiser{module});
}

PyObject* best_passage(PyObject* module, PyObject* const* args, Py_ssize_t positional_count,
                       PyObject* keyword_names) {
    Request request;
    if (!parse_request(module, BEST_PASSAGE_SIGNATURE, args, positional_count, keyword_names, request)) {
        return nullptr;
    }
    const auto outcome = bindings::run_released<std::vector<Passage>>([&] { return compute(request); });
    PyObject* passage_type = module_state(module)->passage_type;
    return bindings::finish_outcome(
        outcome,
        [&](const std::vector<Passage>& result) -> PyObject* {
            // front() on an empty vector is undefined, so the size is tested first. Even a query
            // with no matching term is expected to yield one passage, with score 0.0.
            if (result.size() != 1) {
                raise_internal_error(module, "internal error: not one best passage");
                return nullptr;
            }
            PyObject* unit = choice_name(UNITS, request.unit);
            PyObject* passage = unit != nullptr ? build_passage(passage_type, result.front(), unit) : nullptr;
            Py_XDECREF(unit);
            return passage;
        },
        InternalErrorRaiser{module});
}

// Converts a four-parameter function to the two-parameter PyCFunction that PyMethodDef stores. The
// step through void (*)() keeps compilers from warning about mismatched function types. The
// interpreter picks the real calling convention from ml_flags, so METH_FASTCALL | METH_KEYWORDS
// must accompany every use.
template <auto Function>
PyCFunction fast_call() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function));
}

}  // namespace

PyMethodDef passages_def = {
    .ml_name = PASSAGES_NAME,
    .ml_meth = fast_call<passages>(),
    .ml_flags = METH_FASTCALL | METH_KEYWORDS,
    .ml_doc = PASSAGES_DOC,
};

PyMethodDef best_passage_def = {
    .ml_name = BEST_PASSAGE_NAME,
    .ml_meth = fast_call<best_passage>(),
    .ml_flags = METH_FASTCALL | METH_KEYWORDS,
    .ml_doc = BEST_PASSAGE_DOC,
};

}  // namespace snippet::companion
