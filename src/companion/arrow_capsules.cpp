/*
 * Carries text columns from Python objects into a TextColumn, and results back out as Arrow
 * capsules. For input, acquire_text_column tries the object's Arrow stream method, then its array
 * method, then reads it as a sequence of str and None; C++ exceptions from the import become
 * Python ones on the way. For output, each capsule function allocates a struct, lets the columns
 * library fill it and wraps it in a capsule whose destructor releases and frees it.
 */
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "companion/arrow_capsules.hpp"

#include <sched.h>

#include <new>
#include <thread>

#include "bindings/call_arguments.hpp"

namespace snippet::companion {

namespace {

// PyCapsule_GetPointer compares these names, so a capsule of another kind is refused. A capsule
// keeps the name's pointer without copying it, which static storage makes possible.
constexpr const char* SCHEMA_CAPSULE = "arrow_schema";
constexpr const char* ARRAY_CAPSULE = "arrow_array";
constexpr const char* STREAM_CAPSULE = "arrow_array_stream";

// Calls object.method() when the object has the method: a new reference, null with an exception
// set on failure, or null without one when there is no such method.
PyObject* call_if_present(PyObject* object, const char* method, bool& present) {
    PyObject* bound = PyObject_GetAttrString(object, method);
    // Tells the two kinds of null result apart: with present set, the method exists and its call
    // raised; without it, the lookup failed, and an exception is left only if it was not an
    // AttributeError.
    present = bound != nullptr;
    if (bound == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();
        return nullptr;
    }
    PyObject* result = PyObject_CallNoArgs(bound);
    Py_DECREF(bound);
    return result;
}

// Drops a reference whose destructor may release a producer's struct, and so run Python code,
// with the pending exception (if any) set aside meanwhile.
void release_setting_aside_exception(PyObject* object) {
    // Fetching the exception also clears it, so the destructor's code does not run with an error
    // already set.
    PyObject* pending = PyErr_GetRaisedException();
    Py_DECREF(object);
    if (pending != nullptr) PyErr_SetRaisedException(pending);
}

template <typename Struct>
Struct* capsule_struct(PyObject* capsule, const char* name) {
    return static_cast<Struct*>(PyCapsule_GetPointer(capsule, name));
}

bool import_stream(PyObject* object, columns::TextColumn& column, bool& present) {
    PyObject* capsule = call_if_present(object, "__arrow_c_stream__", present);
    if (capsule == nullptr) return false;
    auto* stream = capsule_struct<ArrowArrayStream>(capsule, STREAM_CAPSULE);
    bool ok = stream != nullptr;
    if (ok) {
        try {
            column.append_stream(*stream);
        } catch (const columns::ColumnError& error) {
            raise_column_error(error);
            ok = false;
        } catch (const std::bad_alloc&) {
            PyErr_NoMemory();
            ok = false;
        }
    }
    // Comes after the import, as the stream has to stay alive while it is driven. The arrays it
    // gave have moved into the column and are not affected.
    release_setting_aside_exception(capsule);  // its destructor releases the stream
    return ok;
}

bool import_array(PyObject* object, columns::TextColumn& column, bool& present) {
    PyObject* pair = call_if_present(object, "__arrow_c_array__", present);
    if (pair == nullptr) return false;
    bool ok = false;
    if (!PyTuple_Check(pair) || PyTuple_Size(pair) != 2) {
        PyErr_SetString(PyExc_TypeError, "__arrow_c_array__ must return a (schema, array) pair of capsules");
    } else {
        auto* schema = capsule_struct<ArrowSchema>(PyTuple_GetItem(pair, 0), SCHEMA_CAPSULE);
        // If the schema capsule is refused, the array is not asked for, so the first exception
        // stands. Both items are borrowed references, kept alive by pair.
        auto* array = schema != nullptr ? capsule_struct<ArrowArray>(PyTuple_GetItem(pair, 1), ARRAY_CAPSULE) : nullptr;
        if (array != nullptr) {
            try {
                column.append_array(*schema, *array);
                ok = true;
            } catch (const columns::ColumnError& error) {
                raise_column_error(error);
            } catch (const std::bad_alloc&) {
                PyErr_NoMemory();
            }
        }
    }
    release_setting_aside_exception(pair);
    return ok;
}

bool import_strings(PyObject* object, const char* argument, columns::TextColumn& column, PyObject*& keep_alive) {
    // A str is itself a sequence of str, so without this test "abc" would pass as a column of
    // three rows.
    if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object)) {
        PyErr_Format(PyExc_TypeError, "%s must be a column or a sequence of str and None, not %s", argument,
                     PyUnicode_Check(object) ? "a single str" : "bytes");
        return false;
    }
    // A list of our own holds a reference to every string, so later changes to the caller's
    // sequence cannot free text that rows point at. It is handed over as keep_alive on success.
    PyObject* items = PySequence_List(object);
    if (items == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyObject* type_name = PyType_GetName(Py_TYPE(object));
            if (type_name != nullptr) {
                PyErr_Format(PyExc_TypeError, "%s must be an Arrow column or a sequence of str and None, not %U",
                             argument, type_name);
                Py_DECREF(type_name);
            }
        }
        return false;
    }
    const Py_ssize_t count = PyList_Size(items);
    try {
        column.reserve(uint64_t(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyList_GetItem(items, i);
            if (item == Py_None) {
                column.append_row(columns::TextRow{});
                continue;
            }
            if (!PyUnicode_Check(item)) {
                PyObject* type_name = PyType_GetName(Py_TYPE(item));
                if (type_name != nullptr) {
                    PyErr_Format(PyExc_TypeError, "%s[%zd] must be str or None, not %U", argument, i, type_name);
                    Py_DECREF(type_name);
                }
                Py_DECREF(items);
                return false;
            }
            Py_ssize_t size = 0;
            // The UTF-8 bytes are cached in the str object and live as long as it does. The call
            // fails for a str with a lone surrogate, which has no UTF-8 form.
            const char* data = PyUnicode_AsUTF8AndSize(item, &size);
            if (data == nullptr) {
                Py_DECREF(items);
                return false;
            }
            column.append_row(columns::TextRow{data, uint64_t(size)});
        }
    } catch (const std::bad_alloc&) {
        Py_DECREF(items);
        PyErr_NoMemory();
        return false;
    }
    keep_alive = items;
    return true;
}

// A capsule's destructor: releases the struct unless a consumer moved it out, then frees it.
template <typename Struct, const char* const* Name>
void release_capsule(PyObject* capsule) {
    auto* exported = capsule_struct<Struct>(capsule, *Name);
    if (exported == nullptr) return;
    // A consumer that took the struct over has set release to null, as adopt in text_column.cpp
    // does; the struct's own memory is still freed here.
    if (exported->release != nullptr) exported->release(exported);
    delete exported;
}

constexpr auto release_schema_capsule = release_capsule<ArrowSchema, &SCHEMA_CAPSULE>;
constexpr auto release_array_capsule = release_capsule<ArrowArray, &ARRAY_CAPSULE>;
constexpr auto release_stream_capsule = release_capsule<ArrowArrayStream, &STREAM_CAPSULE>;

// Wraps a freshly exported struct in a capsule; on failure releases and frees it.
template <typename Struct>
PyObject* wrap(Struct* exported, const char* name, PyCapsule_Destructor destructor) {
    PyObject* capsule = PyCapsule_New(exported, name, destructor);
    if (capsule == nullptr) {
        // Called without a null test, so the export has to have set release before the struct
        // comes here.
        exported->release(exported);
        delete exported;
    }
    return capsule;
}

// Prefers the affinity mask to the machine's CPU count: a process pinned to 2 of 16 CPUs gets 2.
// If the mask cannot be read, hardware_concurrency is used, and its 0 for unknown becomes 1.
unsigned usable_cpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware != 0 ? hardware : 1;
}

}  // namespace

void raise_column_error(const columns::ColumnError& error) {
    PyErr_SetString(error.fault() == columns::ColumnFault::WrongType ? PyExc_TypeError : PyExc_ValueError,
                    error.what());
}

// An object whose Arrow method exists but fails is not tried in another way: the column may
// already hold some of its rows, and the exception is set. On success with strings, keep_alive is
// a new reference that has to outlive the use of the rows; for Arrow data it stays null.
bool acquire_text_column(PyObject* object, const char* argument, columns::TextColumn& column, PyObject*& keep_alive) {
    keep_alive = nullptr;
    bool present = false;
    if (import_stream(object, column, present)) return true;
    if (present) return false;
    if (PyErr_Occurred() != nullptr) return false;
    if (import_array(object, column, present)) return true;
    if (present || PyErr_Occurred() != nullptr) return false;
    return import_strings(object, argument, column, keep_alive);
}

bool convert_threads(PyObject* object, unsigned& threads) {
    if (object == nullptr || object == Py_None) {
        threads = usable_cpus();
        return true;
    }
    long long value = 0;
    if (!bindings::convert_integer(object, "threads", value)) return false;
    if (value < 1) {
        PyErr_SetString(PyExc_ValueError, "threads must be at least 1, or None for every CPU the process may use");
        return false;
    }
    constexpr long long MOST_THREADS = 1 << 16;
    // Capped before the conversion to unsigned, so a huge value cannot wrap to a small one: 100000
    // gives 65536, and so does 4294967297, which would otherwise become 1.
    threads = unsigned(value < MOST_THREADS ? value : MOST_THREADS);
    return true;
}

PyObject* schema_capsule(const columns::SchemaLayout& layout) {
    auto* schema = new (std::nothrow) ArrowSchema{};
    if (schema == nullptr) return PyErr_NoMemory();
    try {
        columns::export_schema(layout, schema);
    } catch (const std::bad_alloc&) {
        // Deleted without calling release, which counts on an export that throws leaving nothing
        // in the struct to release. The two functions below do the same.
        delete schema;
        return PyErr_NoMemory();
    }
    return wrap(schema, SCHEMA_CAPSULE, release_schema_capsule);
}

PyObject* array_capsule(std::shared_ptr<const void> owner, const columns::ArrayLayout& layout) {
    auto* array = new (std::nothrow) ArrowArray{};
    if (array == nullptr) return PyErr_NoMemory();
    try {
        columns::export_array(std::move(owner), layout, array);
    } catch (const std::bad_alloc&) {
        delete array;
        return PyErr_NoMemory();
    }
    return wrap(array, ARRAY_CAPSULE, release_array_capsule);
}

PyObject* stream_capsule(std::shared_ptr<const void> owner, columns::SchemaLayout schema, columns::ArrayLayout layout) {
    auto* stream = new (std::nothrow) ArrowArrayStream{};
    if (stream == nullptr) return PyErr_NoMemory();
    try {
        columns::export_stream(std::move(owner), std::move(schema), std::move(layout), stream);
    } catch (const std::bad_alloc&) {
        delete stream;
        return PyErr_NoMemory();
    }
    return wrap(stream, STREAM_CAPSULE, release_stream_capsule);
}

}  // namespace snippet::companion
