// Hostile Arrow arrays for the column import: string ("u"), large_string ("U"), string_view
// ("vu") and dictionaries of them, with arbitrary lengths, offsets, null counts, missing buffers,
// offsets and views. Every buffer is its own allocation of exactly the size the C data interface
// implies (tests/cpp/arrow_producer.hpp), so AddressSanitizer sees any read outside one.
//
// Invariants: the import either refuses the array as Malformed or accepts it; an accepted array
// has exactly `length` rows, each null exactly where the bitmap says (when the null count is not
// 0) and otherwise the bytes an independent reading of the buffers gives; the UTF-8 check of every
// row reports an offset inside the row; and every array produced is released exactly once.
//
// Input layout: byte 0 picks the format (and a dictionary's index width), bytes 1..4 the length,
// the offset, the null count's kind and which buffers are null; the rest fills the buffers in
// order (validity, offsets or views, data), a byte per small value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "arrow_producer.hpp"
#include "columns/column_error.hpp"
#include "columns/text_column.hpp"
#include "utf8_input.hpp"

namespace {

using snippet::fuzz::ParameterReader;
using snippet::testing::append_integer;
using snippet::testing::Bytes;
using snippet::testing::ProducedArray;

constexpr unsigned MAX_LENGTH = 24;
constexpr unsigned MAX_OFFSET = 9;
constexpr unsigned VIEW_BYTES = 16;
constexpr unsigned MAX_DATA_BUFFERS = 3;

enum class Layout { Offsets32, Offsets64, Views };

const char* format_of(Layout layout) {
    switch (layout) {
        case Layout::Offsets32: return "u";
        case Layout::Offsets64: return "U";
        case Layout::Views: return "vu";
    }
    return "";
}

Bytes take_bytes(ParameterReader& reader, size_t size) {
    Bytes bytes(size, 0);
    for (uint8_t& b : bytes) b = reader.byte();
    return bytes;
}

// A small signed value, mostly ascending from `base`: what a sloppy producer would write.
int64_t small_value(ParameterReader& reader, int64_t base) {
    const uint8_t b = reader.byte();
    if (b >= 0xF8) return -int64_t(b - 0xF7);
    return base + b % 8;
}

struct Shape {
    int64_t length;
    int64_t offset;
    uint8_t null_kind;
    uint8_t null_buffers;
};

void finish(ProducedArray& produced, const Shape& shape, ParameterReader& reader) {
    produced.length = shape.length;
    produced.offset = shape.offset;
    const size_t bits = size_t(shape.length + shape.offset);
    produced.buffers[0] = take_bytes(reader, (bits + 7) / 8);
    int64_t nulls = 0;
    for (size_t i = size_t(shape.offset); i < bits; ++i) nulls += (produced.buffers[0][i / 8] >> (i % 8) & 1) ? 0 : 1;
    switch (shape.null_kind % 5) {
        case 0: produced.null_count = nulls; break;
        case 1: produced.null_count = -1; break;
        case 2: produced.null_count = 0; break;
        case 3: produced.null_count = shape.length + 1; break;
        default: produced.null_count = int64_t(reader.byte() % (MAX_LENGTH + 2)) - 1; break;
    }
    for (size_t i = 0; i < produced.buffers.size() && i < 8; ++i) {
        if ((shape.null_buffers >> i & 1) != 0) produced.null_buffers.insert(i);
    }
}

ProducedArray offsets_array(Layout layout, const Shape& shape, ParameterReader& reader) {
    ProducedArray produced;
    produced.buffers.resize(3);
    const bool large = layout == Layout::Offsets64;
    int64_t value = 0;
    int64_t last = 0;
    for (int64_t i = 0; i <= shape.length + shape.offset; ++i) {
        value = small_value(reader, value < 0 ? 0 : value);
        last = value;
        if (large) {
            append_integer<int64_t>(produced.buffers[1], value);
        } else {
            append_integer<int32_t>(produced.buffers[1], int32_t(value));
        }
    }
    // The data buffer is as long as the last offset says, the one length the interface implies.
    produced.buffers[2] = take_bytes(reader, size_t(last > 0 ? last : 0));
    finish(produced, shape, reader);
    return produced;
}

ProducedArray views_array(const Shape& shape, ParameterReader& reader) {
    ProducedArray produced;
    const unsigned data_buffers = reader.byte() % (MAX_DATA_BUFFERS + 1);
    produced.buffers.resize(2);
    std::vector<int64_t> sizes;
    for (unsigned k = 0; k < data_buffers; ++k) sizes.push_back(reader.byte() % 48);
    for (int64_t i = 0; i < shape.length + shape.offset; ++i) {
        const uint8_t kind = reader.byte();
        const int32_t length = kind >= 0xF0 ? -1 : int32_t(kind % 40);
        append_integer<int32_t>(produced.buffers[1], length);
        if (length <= 12) {
            const Bytes inline_bytes = take_bytes(reader, 12);
            produced.buffers[1].insert(produced.buffers[1].end(), inline_bytes.begin(), inline_bytes.end());
        } else {
            const Bytes prefix = take_bytes(reader, 4);
            produced.buffers[1].insert(produced.buffers[1].end(), prefix.begin(), prefix.end());
            append_integer<int32_t>(produced.buffers[1], int32_t(reader.byte() % (MAX_DATA_BUFFERS + 1)) - (kind & 1));
            append_integer<int32_t>(produced.buffers[1], int32_t(small_value(reader, 0)) * 3);
        }
    }
    Bytes size_buffer;
    for (const int64_t size : sizes) {
        produced.buffers.push_back(take_bytes(reader, size_t(size)));
        // Now and then a declared size below the true one (harmless) or a negative one.
        const uint8_t lie = reader.byte();
        append_integer<int64_t>(size_buffer, lie == 0xFF ? -1 : lie == 0xFE && size > 0 ? size - 1 : size);
    }
    produced.buffers.push_back(size_buffer);
    finish(produced, shape, reader);
    return produced;
}

ProducedArray values_array(Layout layout, const Shape& shape, ParameterReader& reader) {
    return layout == Layout::Views ? views_array(shape, reader) : offsets_array(layout, shape, reader);
}

Shape read_shape(ParameterReader& reader) {
    return Shape{int64_t(reader.byte() % (MAX_LENGTH + 1)), int64_t(reader.byte() % (MAX_OFFSET + 1)), reader.byte(),
                 // Mostly every buffer present: a null one is refused at once and teaches little.
                 uint8_t(reader.byte() < 0xC0 ? 0 : reader.byte())};
}

template <typename Integer>
int64_t load(const Bytes& bytes, size_t index) {
    Integer value;
    std::memcpy(&value, bytes.data() + index * sizeof(Integer), sizeof(Integer));
    return int64_t(value);
}

// An independent reading of an accepted array's rows, from the descriptions of the buffers.
std::vector<std::optional<std::string>> expected_rows(Layout layout, const ProducedArray& produced) {
    std::vector<std::optional<std::string>> rows;
    const bool has_bitmap = produced.null_count != 0 && produced.null_buffers.count(0) == 0;
    for (int64_t r = 0; r < produced.length; ++r) {
        const int64_t i = r + produced.offset;
        if (has_bitmap && (produced.buffers[0][size_t(i / 8)] >> (i % 8) & 1) == 0) {
            rows.emplace_back();
            continue;
        }
        if (layout != Layout::Views) {
            const bool large = layout == Layout::Offsets64;
            const int64_t start = large ? load<int64_t>(produced.buffers[1], size_t(i)) : load<int32_t>(produced.buffers[1], size_t(i));
            const int64_t end = large ? load<int64_t>(produced.buffers[1], size_t(i + 1)) : load<int32_t>(produced.buffers[1], size_t(i + 1));
            rows.emplace_back(std::string(produced.buffers[2].begin() + start, produced.buffers[2].begin() + end));
            continue;
        }
        const size_t view = size_t(i) * VIEW_BYTES;
        const int64_t length = load<int32_t>(produced.buffers[1], view / 4);
        if (length <= 12) {
            rows.emplace_back(std::string(produced.buffers[1].begin() + view + 4, produced.buffers[1].begin() + view + 4 + length));
            continue;
        }
        const int64_t buffer = load<int32_t>(produced.buffers[1], view / 4 + 2);
        const int64_t offset = load<int32_t>(produced.buffers[1], view / 4 + 3);
        const Bytes& data = produced.buffers[size_t(2 + buffer)];
        rows.emplace_back(std::string(data.begin() + offset, data.begin() + offset + length));
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ParameterReader reader(data, size);
    const uint8_t selector = reader.byte();
    const auto layout = Layout(selector % 3);
    const bool dictionary = (selector / 3) % 2 == 1;
    const unsigned index_width = 1u << ((selector / 6) % 4);
    const Shape shape = read_shape(reader);

    ProducedArray produced;
    std::vector<std::optional<std::string>> expected;
    if (!dictionary) {
        produced = values_array(layout, shape, reader);
    } else {
        const Shape value_shape = read_shape(reader);
        ProducedArray values = values_array(layout, value_shape, reader);
        produced.buffers.resize(2);
        for (int64_t i = 0; i < shape.length + shape.offset; ++i) {
            const int64_t index = int64_t(reader.byte() % (MAX_LENGTH + 2)) - 1;
            switch (index_width) {
                case 1: append_integer<int8_t>(produced.buffers[1], int8_t(index)); break;
                case 2: append_integer<int16_t>(produced.buffers[1], int16_t(index)); break;
                case 4: append_integer<int32_t>(produced.buffers[1], int32_t(index)); break;
                default: append_integer<int64_t>(produced.buffers[1], index); break;
            }
        }
        finish(produced, shape, reader);
        produced.dictionary = std::make_unique<ProducedArray>(std::move(values));
    }

    // The reference reading needs the description after the import has taken the array.
    ProducedArray copy;
    copy.length = produced.length;
    copy.null_count = produced.null_count;
    copy.offset = produced.offset;
    copy.buffers = produced.buffers;
    copy.null_buffers = produced.null_buffers;
    std::optional<ProducedArray> dictionary_copy;
    if (produced.dictionary) {
        dictionary_copy.emplace();
        dictionary_copy->length = produced.dictionary->length;
        dictionary_copy->null_count = produced.dictionary->null_count;
        dictionary_copy->offset = produced.dictionary->offset;
        dictionary_copy->buffers = produced.dictionary->buffers;
        dictionary_copy->null_buffers = produced.dictionary->null_buffers;
    }

    // Indexed by the width in bytes; the signedness only changes how the same bytes are read, and
    // the indices written are small, so the reference reading holds for both.
    static const char* const SIGNED_INDEX_FORMATS[] = {"", "c", "s", "", "i", "", "", "", "l"};
    static const char* const UNSIGNED_INDEX_FORMATS[] = {"", "C", "S", "", "I", "", "", "", "L"};
    const char* const* index_formats = selector >= 128 ? UNSIGNED_INDEX_FORMATS : SIGNED_INDEX_FORMATS;
    snippet::testing::TestSchema schema(dictionary ? index_formats[index_width] : format_of(layout),
                                        dictionary ? format_of(layout) : "");
    ArrowArray array = snippet::testing::produce(std::move(produced));
    {
        snippet::columns::TextColumn column;
        bool accepted = true;
        try {
            column.append_array(schema.schema, array);
        } catch (const snippet::columns::ColumnError& error) {
            SNIPPET_FUZZ_CHECK(error.fault() == snippet::columns::ColumnFault::Malformed, error.what());
            accepted = false;
        }
        SNIPPET_FUZZ_CHECK(array.release == nullptr, "the column took the array");
        if (accepted) {
            SNIPPET_FUZZ_CHECK(column.size() == uint64_t(copy.length), "one row per element");
            std::vector<std::optional<std::string>> rows;
            if (!dictionary) {
                rows = expected_rows(layout, copy);
            } else {
                // The import checks a dictionary only when some row may use it.
                const auto values = copy.length != 0 ? expected_rows(layout, *dictionary_copy)
                                                     : std::vector<std::optional<std::string>>{};
                const bool has_bitmap = copy.null_count != 0 && copy.null_buffers.count(0) == 0;
                for (int64_t r = 0; r < copy.length; ++r) {
                    const int64_t i = r + copy.offset;
                    if (has_bitmap && (copy.buffers[0][size_t(i / 8)] >> (i % 8) & 1) == 0) {
                        rows.emplace_back();
                        continue;
                    }
                    const int64_t index = index_width == 1   ? load<int8_t>(copy.buffers[1], size_t(i))
                                          : index_width == 2 ? load<int16_t>(copy.buffers[1], size_t(i))
                                          : index_width == 4 ? load<int32_t>(copy.buffers[1], size_t(i))
                                                             : load<int64_t>(copy.buffers[1], size_t(i));
                    rows.push_back(values[size_t(index)]);
                }
            }
            for (uint64_t r = 0; r < column.size(); ++r) {
                const auto& row = column[r];
                SNIPPET_FUZZ_CHECK(row.is_null() == !rows[r].has_value(), "nulls where the bitmap has them");
                if (!row.is_null()) SNIPPET_FUZZ_CHECK(std::string(row.view()) == *rows[r], "the row's bytes");
            }
            const auto bad = column.first_invalid_row(0, column.size());
            if (bad) SNIPPET_FUZZ_CHECK(bad->byte < column[bad->row].size, "a bad byte inside its row");
        }
    }
    SNIPPET_FUZZ_CHECK(snippet::testing::live_arrays() == 0, "every array released exactly once");
    return 0;
}
