/*
 * Implements read-only Python sequence types over a shared, immutable column of rows.
 * add_result_type creates such a type and stores it on the module, and has to run before
 * new_result, which looks the type up by its attribute name and wraps a column in an instance.
 * Indexing and tolist ask the column to build Python values on demand, while the Arrow methods
 * pass on a further shared owner of it, so an export does not depend on the Python object's
 * lifetime. Deallocation gives up only the object's own share.
 */
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030C0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "companion/result_array.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "companion/arrow_capsules.hpp"

namespace snippet::companion {

namespace {

// The memory layout of an instance. PyObject_HEAD has to come first, since the functions below
// cast between PyObject* and this type.
struct ResultObject {
    PyObject_HEAD
    // Heap-allocated: the object's memory comes from the interpreter's allocator, which runs no
    // constructor.
    std::shared_ptr<const ResultRows>* rows;
};

// Two dereferences: the raw pointer to the shared_ptr, then the shared_ptr to the rows. The
// reference is good only while self is alive; shared_rows_of returns a copy for whatever must last
// longer.
const ResultRows& rows_of(PyObject* self) { return **reinterpret_cast<ResultObject*>(self)->rows; }
std::shared_ptr<const ResultRows> shared_rows_of(PyObject* self) { return *reinterpret_cast<ResultObject*>(self)->rows; }

// Returns a borrowed reference. It works because the type is created with PyType_FromModuleAndSpec
// and, lacking Py_TPFLAGS_BASETYPE, cannot be subclassed, so Py_TYPE(self) is that very type.
PyObject* module_of(PyObject* self) { return PyType_GetModule(Py_TYPE(self)); }

// The order matters: the type is read before the memory goes, and its reference is dropped last.
// An instance of a heap type owns a reference to its type, which the deallocator has to give back.
void result_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<ResultObject*>(self)->rows;
    auto* free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    Py_DECREF(type);
}

Py_ssize_t result_length(PyObject* self) { return Py_ssize_t(rows_of(self).size()); }

// There is no tp_iter slot, so Python iterates by calling this with 0, 1, 2 and so on until
// IndexError. Raising that exact exception at index == size() is what ends a for loop.
PyObject* result_item(PyObject* self, Py_ssize_t index) {
    const ResultRows& rows = rows_of(self);
    // The sign is tested before the cast, which would turn a negative index into a huge unsigned
    // number.
    if (index < 0 || uint64_t(index) >= rows.size()) {
        PyErr_SetString(PyExc_IndexError, "index out of range");
        return nullptr;
    }
    PyObject* module = module_of(self);
    return module != nullptr ? rows.row(uint64_t(index), module) : nullptr;
}

PyObject* result_subscript(PyObject* self, PyObject* key) {
    if (!PyIndex_Check(key)) {
        PyObject* type_name = PyType_GetName(Py_TYPE(key));
        if (type_name != nullptr) {
            PyErr_Format(PyExc_TypeError, "indices must be integers, not %U", type_name);
            Py_DECREF(type_name);
        }
        return nullptr;
    }
    // Passing PyExc_IndexError makes an integer too large for Py_ssize_t raise instead of being
    // clipped. As -1 is also a valid index, only a pending exception marks it as a failure.
    Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
    if (index == -1 && PyErr_Occurred() != nullptr) return nullptr;
    // With 5 rows, -2 becomes 3, while -7 becomes -2 and is rejected by result_item.
    if (index < 0) index += result_length(self);
    return result_item(self, index);
}

PyObject* result_tolist(PyObject* self, PyObject* /*unused*/) {
    const ResultRows& rows = rows_of(self);
    PyObject* module = module_of(self);
    if (module == nullptr) return nullptr;
    PyObject* list = PyList_New(Py_ssize_t(rows.size()));
    if (list == nullptr) return nullptr;
    for (uint64_t i = 0; i < rows.size(); ++i) {
        PyObject* row = rows.row(i, module);
        if (row == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SetItem(list, Py_ssize_t(i), row);  // steals the reference
    }
    return list;
}

// The protocol's methods take requested_schema (positionally or by name) and may ignore it.
bool accept_requested_schema(PyObject* const* /*args*/, Py_ssize_t count, PyObject* keyword_names, const char* method) {
    // In the fastcall convention count covers positional arguments only, so keywords are added
    // from the tuple of their names, which is null when there are none.
    const Py_ssize_t keywords = keyword_names != nullptr ? PyTuple_Size(keyword_names) : 0;
    if (count + keywords > 1) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most 1 argument (%zd given)", method, count + keywords);
        return false;
    }
    if (keywords == 1 && PyUnicode_CompareWithASCIIString(PyTuple_GetItem(keyword_names, 0), "requested_schema") != 0) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", method,
                     PyTuple_GetItem(keyword_names, 0));
        return false;
    }
    return true;
}

PyObject* result_arrow_schema(PyObject* self, PyObject* /*unused*/) {
    // A C++ exception must not unwind through the interpreter's C frames, so it is turned into
    // MemoryError here.
    try {
        return schema_capsule(rows_of(self).arrow_schema());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* result_arrow_array(PyObject* self, PyObject* const* args, Py_ssize_t count, PyObject* keyword_names) {
    if (!accept_requested_schema(args, count, keyword_names, "__arrow_c_array__")) return nullptr;
    PyObject* schema = result_arrow_schema(self, nullptr);
    if (schema == nullptr) return nullptr;
    PyObject* array = nullptr;
    // When an allocation throws, array stays null, so this failure shares the cleanup below and
    // the schema capsule is released.
    try {
        array = array_capsule(shared_rows_of(self), rows_of(self).arrow_layout());
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    if (array == nullptr) {
        Py_DECREF(schema);
        return nullptr;
    }
    // PyTuple_Pack takes references of its own, so both local ones are dropped even if the pair
    // could not be made.
    PyObject* pair = PyTuple_Pack(2, schema, array);
    Py_DECREF(schema);
    Py_DECREF(array);
    return pair;
}

PyObject* result_arrow_stream(PyObject* self, PyObject* const* args, Py_ssize_t count, PyObject* keyword_names) {
    if (!accept_requested_schema(args, count, keyword_names, "__arrow_c_stream__")) return nullptr;
    try {
        const ResultRows& rows = rows_of(self);
        return stream_capsule(shared_rows_of(self), rows.arrow_schema(), rows.arrow_layout());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* result_repr(PyObject* self) {
    PyObject* name = PyType_GetName(Py_TYPE(self));
    if (name == nullptr) return nullptr;
    PyObject* text = PyUnicode_FromFormat("<%U of %zd rows>", name, result_length(self));
    Py_DECREF(name);
    return text;
}

using FastMethod = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// The type keeps pointing at this table after creation, so it needs static storage; the slots
// array in add_result_type is read only while the type is made and can be local.
PyMethodDef RESULT_METHODS[] = {
    {"tolist", result_tolist, METH_NOARGS, "tolist()\n--\n\nThe rows as a list of Python values (None for null)."},
    {"__arrow_c_schema__", result_arrow_schema, METH_NOARGS,
     "__arrow_c_schema__()\n--\n\nA capsule of the Arrow schema of the rows."},
    {"__arrow_c_array__",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(static_cast<FastMethod>(result_arrow_array))),
     METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_array__(requested_schema=None)\n--\n\nCapsules of the Arrow schema and array of the rows."},
    {"__arrow_c_stream__",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(static_cast<FastMethod>(result_arrow_stream))),
     METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_stream__(requested_schema=None)\n--\n\nA capsule of an Arrow stream of the rows."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

int add_result_type(PyObject* module, const char* qualified_name, const char* doc) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(doc)},
        {Py_tp_dealloc, reinterpret_cast<void*>(result_dealloc)},
        {Py_tp_repr, reinterpret_cast<void*>(result_repr)},
        {Py_tp_methods, RESULT_METHODS},
        {Py_sq_length, reinterpret_cast<void*>(result_length)},
        {Py_sq_item, reinterpret_cast<void*>(result_item)},
        {Py_mp_length, reinterpret_cast<void*>(result_length)},
        {Py_mp_subscript, reinterpret_cast<void*>(result_subscript)},
        {0, nullptr},
    };
    PyType_Spec type_definition = {
        .name = qualified_name,
        .basicsize = int(sizeof(ResultObject)),
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
        .slots = slots,
    };
    PyObject* type = PyType_FromModuleAndSpec(module, &type_definition, nullptr);
    if (type == nullptr) return -1;
    // "bm25_snippet.PassageArray" is added as "PassageArray"; a name without a dot is used whole.
    const char* name = std::strrchr(qualified_name, '.');
    const int status = PyModule_AddObjectRef(module, name != nullptr ? name + 1 : qualified_name, type);
    Py_DECREF(type);
    return status;
}

PyObject* new_result(PyObject* module, const char* name, std::shared_ptr<const ResultRows> rows) {
    PyObject* type = PyObject_GetAttrString(module, name);
    if (type == nullptr) return nullptr;
    // With nothrow, exhausted memory gives null instead of an exception. No Python error is set in
    // that case, so the branch below raises MemoryError itself, whereas PyType_GenericAlloc raises
    // its own.
    auto* held = new (std::nothrow) std::shared_ptr<const ResultRows>(std::move(rows));
    PyObject* self = held != nullptr ? PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0) : nullptr;
    // The new instance already holds its own reference to the type, so the one from the attribute
    // lookup can go before the result is tested.
    Py_DECREF(type);
    if (self == nullptr) {
        delete held;
        return held == nullptr ? PyErr_NoMemory() : nullptr;
    }
    reinterpret_cast<ResultObject*>(self)->rows = held;
    return self;
}

}  // namespace snippet::companion
