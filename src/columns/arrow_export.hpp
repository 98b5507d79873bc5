// Hands results to Arrow consumers: fresh C structs over buffers that a shared owner keeps alive.
//
// A result (a span or passage column) describes itself as a tree of ArrayLayout nodes, one per
// Arrow array (a struct and its fields, a list and its values), whose buffers point into memory
// the result owns, and as a matching SchemaLayout tree. The functions here build the C structs
// from those trees:
//
//   export_schema(layout, out)          an ArrowSchema for the type;
//   export_array(owner, layout, out)    an ArrowArray whose private data holds a copy of `owner`
//                                       (a shared pointer to the result), so the buffers live until
//                                       the consumer releases the array, however long after the
//                                       result's Python object is gone;
//   export_stream(owner, schema, layout, out)  a stream of that one array: get_schema as often as
//                                       asked, get_next the array once and then the end.
//
// Every call builds new structs, so a result can be exported any number of times (consumers do
// export twice) and each export is released on its own. Release frees the children first, then
// the node itself, and sets `release` to null, as the interface requires; a consumer may move the
// child structs out (they are released independently).
//
// Costs: one small allocation per array node per export; the buffers are never copied.
// Thread-safety: exporting reads the result only; each exported struct belongs to its consumer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "columns/arrow_c_abi.hpp"

namespace snippet::columns {

struct SchemaLayout {
    std::string format;
    std::string name;
    bool nullable = true;
    std::vector<SchemaLayout> children;
};

struct ArrayLayout {
    int64_t length = 0;
    int64_t null_count = 0;
    std::vector<const void*> buffers;
    std::vector<ArrayLayout> children;
};

// A field or array without children.
inline SchemaLayout leaf_schema(std::string format, std::string name) {
    SchemaLayout layout;
    layout.format = std::move(format);
    layout.name = std::move(name);
    return layout;
}

inline ArrayLayout leaf_array(int64_t length, int64_t null_count, std::vector<const void*> buffers) {
    ArrayLayout layout;
    layout.length = length;
    layout.null_count = null_count;
    layout.buffers = std::move(buffers);
    return layout;
}

void export_schema(const SchemaLayout& layout, ArrowSchema* out);
void export_array(std::shared_ptr<const void> owner, const ArrayLayout& layout, ArrowArray* out);
void export_stream(std::shared_ptr<const void> owner, SchemaLayout schema, ArrayLayout layout,
                   ArrowArrayStream* out);

}  // namespace snippet::columns
