/*
 * Turns schema and array layouts into Arrow C structs, and wraps one schema and one array as a
 * stream. Each exported node points into a heap block held in its private_data, and its release
 * callback deletes that block. Export recurses through the children and fills the caller's struct
 * last, so an exception leaves it untouched. The array buffers are not copied: shared owner
 * handles keep them alive for as long as a stream or an array node needs them.
 */
#include "columns/arrow_export.hpp"

#include <cerrno>
#include <new>
#include <utility>

namespace snippet::columns {

namespace {

struct SchemaPrivate {
    std::string format;
    std::string name;
    // Sized once before any child is built and never resized after, because child_pointers and the
    // exported node hold addresses into these vectors.
    std::vector<ArrowSchema> children;
    std::vector<ArrowSchema*> child_pointers;
};


struct ArrayPrivate {
    // Every node, children included, holds its own share, so a child moved out of its parent keeps
    // the buffers alive after the parent is released.
    std::shared_ptr<const void> owner;
    std::vector<const void*> buffers;
    std::vector<ArrowArray> children;
    std::vector<ArrowArray*> child_pointers;
};

// The release callback of a schema or array node: its children (those not moved out) first.
template <typename Node, typename Private>
void release_node(Node* node) {
    if (node == nullptr || node->release == nullptr) return;
    auto* data = static_cast<Private*>(node->private_data);
    // The child structs have no destructors, so deleting the block alone would leak what they own.
    // A child that was moved out has a null release and is skipped.
    for (Node& child : data->children) {
        if (child.release != nullptr) child.release(&child);
    }
    delete data;
    node->release = nullptr;
}

constexpr auto release_schema = release_node<ArrowSchema, SchemaPrivate>;
constexpr auto release_array = release_node<ArrowArray, ArrayPrivate>;

struct StreamPrivate {
    std::shared_ptr<const void> owner;
    SchemaLayout schema;
    ArrayLayout layout;
    bool array_given = false;
    std::string last_error;
};

StreamPrivate& stream_data(ArrowArrayStream* stream) { return *static_cast<StreamPrivate*>(stream->private_data); }

int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    StreamPrivate& data = stream_data(stream);
    try {
        export_schema(data.schema, out);
        return 0;
    } catch (const std::bad_alloc&) {
        data.last_error = "out of memory";
        return ENOMEM;
    }
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) {
    StreamPrivate& data = stream_data(stream);
    // The stream yields exactly one array; every call after that reports the end.
    if (data.array_given) {
        *out = ArrowArray{};  // a released array marks the end
        return 0;
    }
    try {
        // The owner is copied, not moved, so the array outlives the release of the stream.
        export_array(data.owner, data.layout, out);
        // Set only after the export succeeds, so a call that failed with ENOMEM can be repeated
        // and still deliver the array.
        data.array_given = true;
        return 0;
    } catch (const std::bad_alloc&) {
        data.last_error = "out of memory";
        return ENOMEM;
    }
}

const char* stream_get_last_error(ArrowArrayStream* stream) {
    const StreamPrivate& data = stream_data(stream);
    return data.last_error.empty() ? nullptr : data.last_error.c_str();
}

void release_stream(ArrowArrayStream* stream) {
    if (stream == nullptr || stream->release == nullptr) return;
    delete static_cast<StreamPrivate*>(stream->private_data);
    stream->release = nullptr;
}

}  // namespace

void export_schema(const SchemaLayout& layout, ArrowSchema* out) {
    auto data = std::make_unique<SchemaPrivate>();
    data->format = layout.format;
    data->name = layout.name;
    data->children.resize(layout.children.size());
    data->child_pointers.resize(layout.children.size());
    // Counts the finished children. If the third of three throws, built is 2 and the handler
    // releases children 0 and 1; the third was never filled in and cleaned up after itself.
    size_t built = 0;
    try {
        for (; built < layout.children.size(); ++built) {
            export_schema(layout.children[built], &data->children[built]);
            data->child_pointers[built] = &data->children[built];
        }
    } catch (...) {
        for (size_t i = 0; i < built; ++i) release_schema(&data->children[i]);
        throw;
    }
    *out = ArrowSchema{
        .format = data->format.c_str(),
        .name = data->name.c_str(),
        .metadata = nullptr,
        .flags = layout.nullable ? ARROW_FLAG_NULLABLE : 0,
        .n_children = int64_t(layout.children.size()),
        .children = data->child_pointers.empty() ? nullptr : data->child_pointers.data(),
        .dictionary = nullptr,
        .release = release_schema,
        .private_data = data.get(),
    };
    // From here the release callback owns the block; nothing after the allocations above can
    // throw.
    data.release();
}

void export_array(std::shared_ptr<const void> owner, const ArrayLayout& layout, ArrowArray* out) {
    auto data = std::make_unique<ArrayPrivate>();
    data->buffers = layout.buffers;
    data->children.resize(layout.children.size());
    data->child_pointers.resize(layout.children.size());
    size_t built = 0;
    try {
        for (; built < layout.children.size(); ++built) {
            export_array(owner, layout.children[built], &data->children[built]);
            data->child_pointers[built] = &data->children[built];
        }
    } catch (...) {
        for (size_t i = 0; i < built; ++i) release_array(&data->children[i]);
        throw;
    }
    // Moved only after the loop, since each child's export copies the handle.
    data->owner = std::move(owner);
    *out = ArrowArray{
        .length = layout.length,
        .null_count = layout.null_count,
        .offset = 0,
        .n_buffers = int64_t(data->buffers.size()),
        .n_children = int64_t(layout.children.size()),
        .buffers = data->buffers.empty() ? nullptr : data->buffers.data(),
        .children = data->child_pointers.empty() ? nullptr : data->child_pointers.data(),
        .dictionary = nullptr,
        .release = release_array,
        .private_data = data.get(),
    };
    data.release();
}

void export_stream(std::shared_ptr<const void> owner, SchemaLayout schema, ArrayLayout layout,
                   ArrowArrayStream* out) {
    auto data = std::make_unique<StreamPrivate>();
    data->owner = std::move(owner);
    data->schema = std::move(schema);
    data->layout = std::move(layout);
    *out = ArrowArrayStream{
        .get_schema = stream_get_schema,
        .get_next = stream_get_next,
        .get_last_error = stream_get_last_error,
        .release = release_stream,
        .private_data = data.release(),
    };
}

}  // namespace snippet::columns
