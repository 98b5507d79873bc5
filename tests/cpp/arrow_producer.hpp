// A producer of Arrow C arrays for tests and fuzz targets, written from the format documents and
// sharing nothing with the import it feeds.
//
// ProducedArray describes an array's fields and buffers as plain byte vectors; produce() moves it
// onto the heap and hands out an ArrowArray whose release frees it (and its dictionary). A buffer
// listed in null_buffers is handed out as a null pointer. Every buffer is its own allocation of
// exactly the declared size, so AddressSanitizer catches a read one byte past any of them.
// live_arrays() counts the arrays produced and not yet released, so tests see leaks and double
// releases.
//
// The string builders lay rows out as a producer would: string_array for "u" / "U" (offsets and
// one data buffer), view_array for "vu" (values of at most 12 bytes inline, longer ones in data
// buffers of at most `data_buffer_bytes` each). `offset` rows of padding come first, so the array
// is a slice whose rows start at `offset`, the validity bitmap at the same bit offset.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "columns/arrow_c_abi.hpp"

namespace snippet::testing {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<std::optional<std::string>>;

struct ProducedArray {
    int64_t length = 0;
    int64_t null_count = 0;
    int64_t offset = 0;
    std::vector<Bytes> buffers;
    std::set<size_t> null_buffers;
    std::unique_ptr<ProducedArray> dictionary;
};

inline int& live_arrays() {
    static int count = 0;
    return count;
}

namespace detail {

struct Holder {
    ProducedArray produced;
    std::vector<std::unique_ptr<uint8_t[]>> storage;
    std::vector<const void*> pointers;
    ArrowArray dictionary{};
};

}  // namespace detail

inline void produce_into(ProducedArray produced, ArrowArray* out) {
    auto holder = std::make_unique<detail::Holder>();
    for (size_t i = 0; i < produced.buffers.size(); ++i) {
        const Bytes& bytes = produced.buffers[i];
        // new[] of exactly the size: ASan guards both ends of each buffer.
        auto copy = std::make_unique<uint8_t[]>(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
        holder->pointers.push_back(produced.null_buffers.count(i) != 0 ? nullptr : copy.get());
        holder->storage.push_back(std::move(copy));
    }
    ArrowArray* dictionary = nullptr;
    if (produced.dictionary) {
        produce_into(std::move(*produced.dictionary), &holder->dictionary);
        dictionary = &holder->dictionary;
    }
    holder->produced = std::move(produced);
    *out = ArrowArray{
        .length = holder->produced.length,
        .null_count = holder->produced.null_count,
        .offset = holder->produced.offset,
        .n_buffers = int64_t(holder->pointers.size()),
        .n_children = 0,
        .buffers = holder->pointers.data(),
        .children = nullptr,
        .dictionary = dictionary,
        .release =
            [](ArrowArray* array) {
                auto* data = static_cast<detail::Holder*>(array->private_data);
                if (data->dictionary.release != nullptr) data->dictionary.release(&data->dictionary);
                delete data;
                array->release = nullptr;
                --live_arrays();
            },
        .private_data = holder.release(),
    };
    ++live_arrays();
}

inline ArrowArray produce(ProducedArray produced) {
    ArrowArray array;
    produce_into(std::move(produced), &array);
    return array;
}

template <typename Integer>
void append_integer(Bytes& bytes, Integer value) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(Integer));
    std::memcpy(bytes.data() + at, &value, sizeof(Integer));
}

// The bitmap of `rows` after `offset` valid padding rows; empty when no row is null.
inline Bytes validity_of(const Rows& rows, int64_t offset, int64_t& null_count) {
    null_count = 0;
    for (const auto& row : rows) null_count += row ? 0 : 1;
    if (null_count == 0) return {};
    const uint64_t bits = uint64_t(offset) + rows.size();
    Bytes bitmap((bits + 7) / 8, 0);
    for (uint64_t i = 0; i < bits; ++i) {
        const bool valid = i < uint64_t(offset) || rows[i - offset].has_value();
        if (valid) bitmap[i / 8] |= uint8_t(1u << (i % 8));
    }
    return bitmap;
}

// "u" (large = false) or "U" (large = true).
inline ProducedArray string_array(const Rows& rows, bool large, int64_t offset = 0) {
    ProducedArray produced;
    produced.length = int64_t(rows.size());
    produced.offset = offset;
    Bytes offsets;
    Bytes data;
    const auto put_offset = [&](uint64_t value) {
        if (large) {
            append_integer<int64_t>(offsets, int64_t(value));
        } else {
            append_integer<int32_t>(offsets, int32_t(value));
        }
    };
    for (int64_t i = 0; i < offset; ++i) {
        put_offset(data.size());
        data.push_back('#');  // padding rows hold a byte, so a reader that ignores the offset sees it
    }
    for (const auto& row : rows) {
        put_offset(data.size());
        if (row) data.insert(data.end(), row->begin(), row->end());
    }
    put_offset(data.size());
    Bytes validity = validity_of(rows, offset, produced.null_count);
    if (validity.empty()) produced.null_buffers.insert(0);
    produced.buffers = {std::move(validity), std::move(offsets), std::move(data)};
    return produced;
}

inline constexpr size_t VIEW_INLINE_LIMIT = 12;

inline ProducedArray view_array(const Rows& rows, int64_t offset = 0, size_t data_buffer_bytes = 64) {
    ProducedArray produced;
    produced.length = int64_t(rows.size());
    produced.offset = offset;
    Bytes views;
    std::vector<Bytes> data_buffers;
    const auto put_view = [&](const std::string& value) {
        append_integer<int32_t>(views, int32_t(value.size()));
        if (value.size() <= VIEW_INLINE_LIMIT) {
            std::string inline_bytes = value;
            inline_bytes.resize(VIEW_INLINE_LIMIT, '\0');
            views.insert(views.end(), inline_bytes.begin(), inline_bytes.end());
            return;
        }
        if (data_buffers.empty() || data_buffers.back().size() + value.size() > data_buffer_bytes) {
            data_buffers.emplace_back();
        }
        Bytes& target = data_buffers.back();
        views.insert(views.end(), value.begin(), value.begin() + 4);
        append_integer<int32_t>(views, int32_t(data_buffers.size() - 1));
        append_integer<int32_t>(views, int32_t(target.size()));
        target.insert(target.end(), value.begin(), value.end());
    };
    for (int64_t i = 0; i < offset; ++i) put_view("padding, a long one");
    for (const auto& row : rows) put_view(row ? *row : std::string("garbage under a null row"));
    Bytes validity = validity_of(rows, offset, produced.null_count);
    if (validity.empty()) produced.null_buffers.insert(0);
    Bytes sizes;
    for (const Bytes& buffer : data_buffers) append_integer<int64_t>(sizes, int64_t(buffer.size()));
    produced.buffers.push_back(std::move(validity));
    produced.buffers.push_back(std::move(views));
    for (Bytes& buffer : data_buffers) produced.buffers.push_back(std::move(buffer));
    produced.buffers.push_back(std::move(sizes));
    return produced;
}

// A schema that lives as long as the test: format, and optionally a dictionary's value format.
struct TestSchema {
    explicit TestSchema(std::string format_, std::string dictionary_format_ = {})
        : format(std::move(format_)), dictionary_format(std::move(dictionary_format_)) {
        value = ArrowSchema{.format = dictionary_format.c_str(), .name = "", .metadata = nullptr, .flags = 0,
                            .n_children = 0, .children = nullptr, .dictionary = nullptr,
                            .release = [](ArrowSchema* s) { s->release = nullptr; }, .private_data = nullptr};
        schema = ArrowSchema{.format = format.c_str(), .name = "", .metadata = nullptr, .flags = 0,
                             .n_children = 0, .children = nullptr,
                             .dictionary = dictionary_format.empty() ? nullptr : &value,
                             .release = [](ArrowSchema* s) { s->release = nullptr; }, .private_data = nullptr};
    }
    TestSchema(const TestSchema&) = delete;
    TestSchema& operator=(const TestSchema&) = delete;

    std::string format;
    std::string dictionary_format;
    ArrowSchema value{};
    ArrowSchema schema{};
};

}  // namespace snippet::testing
