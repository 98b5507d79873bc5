/*
 * Turns Arrow arrays into a flat list of row views without copying any text. An import reduces the
 * schema to a ColumnType, moves each array into arrays_ so that its buffers stay alive, and walks
 * it with the reader for its layout, which appends one TextRow per row to rows_. A
 * dictionary-encoded array takes two steps: its values are read into a temporary list, then picked
 * from it by index. An import that throws is not rolled back: rows appended before the bad one may
 * stay in rows_, and the arrays already taken over are released with the column.
 */
#include "columns/text_column.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <type_traits>

#include "columns/column_error.hpp"
#include "columns/utf8_check.hpp"

namespace snippet::columns {

namespace {

enum class StringLayout { Offsets32, Offsets64, Views };

// What the schema says about every array of the column.
struct ColumnType {
    // For a dictionary-encoded column this is the layout of the dictionary's values; the rows
    // themselves are indices. An index_bytes of 0 marks a column without a dictionary.
    StringLayout values;
    // The index type of a dictionary-encoded column: its width in bytes and signedness.
    unsigned index_bytes = 0;
    bool index_signed = false;
};

// A view starts with its length. A text of up to 12 bytes follows at byte 4; a longer one has a
// buffer index at byte 8 and an offset into that buffer at byte 12, and its bytes 4 to 7 are not
// read here.
constexpr unsigned VIEW_BYTES = 16;
constexpr unsigned VIEW_INLINE_BYTES = 12;
constexpr unsigned VIEW_LENGTH_OFFSET = 0;
constexpr unsigned VIEW_INLINE_OFFSET = 4;
constexpr unsigned VIEW_BUFFER_INDEX_OFFSET = 8;
constexpr unsigned VIEW_BUFFER_OFFSET_OFFSET = 12;

constexpr int64_t STRING_BUFFERS = 3;       // validity, offsets, data
// A minimum, not an exact count: an array of 5 buffers has validity, views, two data buffers and
// the sizes.
constexpr int64_t VIEW_FIXED_BUFFERS = 3;   // validity, views, (data buffers...), sizes
constexpr int64_t INDEX_BUFFERS = 2;        // validity, indices

// Rows of length 0 need a pointer that is not null, and a producer may give none.
constexpr char EMPTY_TEXT[1] = "";

[[noreturn]] void malformed(const std::string& message) {
    throw ColumnError(ColumnFault::Malformed, "malformed Arrow array: " + message);
}

std::optional<StringLayout> string_layout(std::string_view format) {
    if (format == "u") return StringLayout::Offsets32;
    if (format == "U") return StringLayout::Offsets64;
    if (format == "vu") return StringLayout::Views;
    return std::nullopt;
}

bool index_type(std::string_view format, ColumnType& type) {
    static constexpr struct {
        char code;
        unsigned bytes;
        bool is_signed;
    } INDEX_TYPES[] = {{'c', 1, true}, {'C', 1, false}, {'s', 2, true}, {'S', 2, false},
                       {'i', 4, true}, {'I', 4, false}, {'l', 8, true}, {'L', 8, false}};
    if (format.size() != 1) return false;
    for (const auto& entry : INDEX_TYPES) {
        if (entry.code == format[0]) {
            type.index_bytes = entry.bytes;
            type.index_signed = entry.is_signed;
            return true;
        }
    }
    return false;
}

[[noreturn]] void wrong_type(std::string_view format, std::string_view dictionary_format) {
    std::string message = "expected a column of strings (Arrow format 'u', 'U' or 'vu', or a dictionary of them), got ";
    if (!dictionary_format.empty()) {
        message += "a dictionary of Arrow format '";
        message += dictionary_format;
        message += "'";
    } else {
        message += "Arrow format '";
        message += format;
        message += "'";
    }
    if (format == "+s") message += "; a table or DataFrame exports a struct of its columns: select one column";
    throw ColumnError(ColumnFault::WrongType, message);
}

// Looks at the schema alone, so one result serves every chunk of a stream. The value type is
// judged before the index type: a dictionary of integers is a WrongType, a dictionary of strings
// with a float index is Malformed.
ColumnType column_type(const ArrowSchema& schema) {
    if (schema.release == nullptr) malformed("the schema was already released");
    if (schema.format == nullptr) malformed("the schema has no format");
    const std::string_view format = schema.format;
    if (schema.dictionary == nullptr) {
        const auto layout = string_layout(format);
        if (!layout) wrong_type(format, {});
        return ColumnType{*layout};
    }
    const ArrowSchema& dictionary = *schema.dictionary;
    if (dictionary.format == nullptr) malformed("the dictionary's schema has no format");
    ColumnType type{StringLayout::Offsets32};
    const auto layout = string_layout(dictionary.format);
    if (!layout || dictionary.dictionary != nullptr) wrong_type(format, dictionary.format);
    if (!index_type(format, type)) malformed("a dictionary's index type must be an integer, not '" + std::string(format) + "'");
    type.values = *layout;
    return type;
}

// Copies the bytes out instead of casting the pointer, so the buffer need not be aligned for
// Integer. The index counts elements, not bytes: load<int32_t>(offsets, 5) reads bytes 20 to 23.
template <typename Integer>
Integer load(const void* buffer, uint64_t index) {
    Integer value;
    std::memcpy(&value, static_cast<const char*>(buffer) + index * sizeof(Integer), sizeof(Integer));
    return value;
}

// The facts every array needs before any of its buffers is read.
struct ArrayShape {
    uint64_t length;
    uint64_t offset;
    const uint8_t* validity;  // null: no row is null
};

// With length and offset not negative and their sum within int64, the readers can compute offset +
// i + 1 in uint64 without wrapping. exact_buffers is false for views, whose number of data buffers
// varies.
ArrayShape check_shape(const ArrowArray& array, int64_t required_buffers, bool exact_buffers) {
    if (array.release == nullptr) malformed("the array was already released");
    if (array.length < 0) malformed("negative length " + std::to_string(array.length));
    if (array.offset < 0) malformed("negative offset " + std::to_string(array.offset));
    if (array.length > std::numeric_limits<int64_t>::max() - array.offset) malformed("offset + length overflows");
    if (array.null_count < -1 || array.null_count > array.length) {
        malformed("null_count " + std::to_string(array.null_count) + " for a length of " + std::to_string(array.length));
    }
    // Has to come before buffers[0] is read below and before the readers index the list on the
    // strength of this count.
    if (exact_buffers ? array.n_buffers != required_buffers : array.n_buffers < required_buffers) {
        malformed("expected " + std::string(exact_buffers ? "" : "at least ") + std::to_string(required_buffers) +
                  " buffers, got " + std::to_string(array.n_buffers));
    }
    if (array.buffers == nullptr) malformed("the buffer list is null");
    const auto* validity = static_cast<const uint8_t*>(array.buffers[0]);
    // A null count of 0 is the producer's promise that nothing is null, whatever the bitmap holds.
    if (array.null_count == 0) validity = nullptr;
    if (validity == nullptr && array.null_count > 0) {
        malformed("null_count " + std::to_string(array.null_count) + " without a validity bitmap");
    }
    return {uint64_t(array.length), uint64_t(array.offset), validity};
}

// Needs i below the length. Bits count from the start of the bitmap, the lowest bit of a byte
// first: with offset 3, row 7 is bit 10, which is bit 2 of byte 1.
bool is_valid(const ArrayShape& shape, uint64_t i) {
    if (shape.validity == nullptr) return true;
    const uint64_t bit = shape.offset + i;
    return (shape.validity[bit / 8] >> (bit % 8) & 1) != 0;
}

// How a message names a row: a row of the column, or a value of a dictionary.
struct RowNames {
    const char* prefix;
    std::string row(uint64_t index) const { return prefix + std::to_string(index); }
};

void require_buffer(const void* buffer, const char* what) {
    if (buffer == nullptr) malformed(std::string("the ") + what + " buffer is null");
}

template <typename Offset>
void append_offset_rows(const ArrayShape& shape, const void* offsets, const char* data, std::vector<TextRow>& rows) {
    // This second pass tests nothing and relies on the caller having checked the offsets. Offsets
    // 0, 3, 3, 8 give rows of 3, 0 and 5 bytes, each starting where the one before ended.
    Offset previous = load<Offset>(offsets, shape.offset);
    for (uint64_t i = 0; i < shape.length; ++i) {
        const Offset end = load<Offset>(offsets, shape.offset + i + 1);
        if (!is_valid(shape, i)) {
            rows.push_back(TextRow{});
        } else {
            // An empty row points at EMPTY_TEXT because data may be null here, and a null pointer
            // would turn it into a null row.
            rows.push_back(end == previous ? TextRow{EMPTY_TEXT, 0} : TextRow{data + previous, uint64_t(end - previous)});
        }
        previous = end;
    }
}

// The offsets are checked in a pass of their own before any row is formed, so that no pointer is
// ever made from an offset that a later row proves wrong.
template <typename Offset>
void append_offset_rows(const ArrowArray& array, const RowNames& where, std::vector<TextRow>& rows) {
    const ArrayShape shape = check_shape(array, STRING_BUFFERS, true);
    if (shape.length == 0) return;
    const void* offsets = array.buffers[1];
    require_buffer(offsets, "offsets");
    const Offset first = load<Offset>(offsets, shape.offset);
    // Together with the check below that offsets do not decrease, this proves that none of them is
    // negative.
    if (first < 0) malformed("negative first offset " + std::to_string(first));
    // Counts the rows of earlier chunks, so that a message names the row of the whole column:
    // after a chunk of 100 rows, i = 5 is row 105.
    const uint64_t base = rows.size();
    Offset previous = first;
    for (uint64_t i = 0; i < shape.length; ++i) {
        const Offset end = load<Offset>(offsets, shape.offset + i + 1);
        if (end < previous) {
            malformed("offsets decrease at " + where.row(base + i) + " (" + std::to_string(previous) + " then " +
                      std::to_string(end) + ")");
        }
        previous = end;
    }
    // Without a data buffer every row must be empty; empty rows never touch it.
    const char* data = static_cast<const char*>(array.buffers[2]);
    if (previous != first) require_buffer(data, "data");
    rows.reserve(size_t(base + shape.length));
    append_offset_rows<Offset>(shape, offsets, data, rows);
}

// One pass is enough here, unlike for offsets, because each view stands alone and no later view
// can prove an earlier one wrong.
void append_view_rows(const ArrowArray& array, const RowNames& where, std::vector<TextRow>& rows) {
    const ArrayShape shape = check_shape(array, VIEW_FIXED_BUFFERS, false);
    if (shape.length == 0) return;
    const uint64_t base = rows.size();
    rows.reserve(size_t(base + shape.length));
    const auto* views = static_cast<const char*>(array.buffers[1]);
    require_buffer(views, "views");
    // Cannot wrap, as check_shape asked for at least three buffers. With exactly three there is no
    // data buffer: sizes may be null, and a view longer than 12 bytes fails the index test below
    // before sizes is read.
    const uint64_t data_buffers = uint64_t(array.n_buffers - VIEW_FIXED_BUFFERS);
    const void* sizes = array.buffers[array.n_buffers - 1];
    if (data_buffers != 0) require_buffer(sizes, "variadic buffer sizes");
    for (uint64_t i = 0; i < shape.length; ++i) {
        if (!is_valid(shape, i)) {
            rows.push_back(TextRow{});
            continue;
        }
        const char* view = views + (shape.offset + i) * VIEW_BYTES;
        const auto length = load<int32_t>(view + VIEW_LENGTH_OFFSET, 0);
        if (length < 0) malformed("negative view length " + std::to_string(length) + " at " + where.row(base + i));
        if (length == 0) {
            rows.push_back(TextRow{EMPTY_TEXT, 0});
            continue;
        }
        if (uint32_t(length) <= VIEW_INLINE_BYTES) {
            // The text lies in the view itself, so the row points into the views buffer, which has
            // to live as long as the row.
            rows.push_back(TextRow{view + VIEW_INLINE_OFFSET, uint64_t(length)});
            continue;
        }
        const auto buffer_index = load<int32_t>(view + VIEW_BUFFER_INDEX_OFFSET, 0);
        const auto buffer_offset = load<int32_t>(view + VIEW_BUFFER_OFFSET_OFFSET, 0);
        if (buffer_index < 0 || uint64_t(buffer_index) >= data_buffers) {
            malformed("the view at " + where.row(base + i) + " names data buffer " + std::to_string(buffer_index) +
                      " of " + std::to_string(data_buffers));
        }
        const auto buffer_size = load<int64_t>(sizes, uint64_t(buffer_index));
        // The sum is taken in int64 because an offset of 2147483647 and a length of 20 would
        // overflow int32. A view that ends exactly at the buffer's size passes.
        if (buffer_offset < 0 || buffer_size < 0 || int64_t(buffer_offset) + length > buffer_size) {
            malformed("the view at " + where.row(base + i) + " (offset " + std::to_string(buffer_offset) + ", length " +
                      std::to_string(length) + ") runs outside its data buffer of " + std::to_string(buffer_size) +
                      " bytes");
        }
        // Data buffers follow validity and views, so buffer_index 0 is buffers[2] and 1 is
        // buffers[3].
        const auto* data = static_cast<const char*>(array.buffers[VIEW_FIXED_BUFFERS - 1 + buffer_index]);
        require_buffer(data, "view data");
        rows.push_back(TextRow{data + buffer_offset, uint64_t(length)});
    }
}

void append_value_rows(StringLayout layout, const ArrowArray& array, const RowNames& where,
                       std::vector<TextRow>& rows) {
    switch (layout) {
        case StringLayout::Offsets32:
            return append_offset_rows<int32_t>(array, where, rows);
        case StringLayout::Offsets64:
            return append_offset_rows<int64_t>(array, where, rows);
        case StringLayout::Views:
            return append_view_rows(array, where, rows);
    }
}

// Copies the value's TextRow into each row, so rows with equal indices share one pointer and size,
// and an index to a null value gives a null row. The index of a row that is null itself is not
// looked at.
template <typename Index>
void append_indexed_rows(const ArrowArray& array, const ArrayShape& shape, const std::vector<TextRow>& values,
                         std::vector<TextRow>& rows) {
    const void* indices = array.buffers[1];
    require_buffer(indices, "dictionary indices");
    const uint64_t base = rows.size();
    rows.reserve(size_t(base + shape.length));
    for (uint64_t i = 0; i < shape.length; ++i) {
        if (!is_valid(shape, i)) {
            rows.push_back(TextRow{});
            continue;
        }
        const Index index = load<Index>(indices, shape.offset + i);
        bool negative = false;
        if constexpr (std::is_signed_v<Index>) negative = index < 0;
        if (negative || uint64_t(index) >= values.size()) {
            malformed("dictionary index " + std::to_string(index) + " at row " + std::to_string(base + i) +
                      " outside a dictionary of " + std::to_string(values.size()) + " values");
        }
        rows.push_back(values[size_t(index)]);
    }
}

// The index array and its dictionary are checked separately, each with its own length, offset and
// bitmap. The values list can go at the end, since rows copied from it point at the text, not into
// the list.
void append_dictionary_rows(const ColumnType& type, const ArrowArray& array, std::vector<TextRow>& rows) {
    const ArrayShape shape = check_shape(array, INDEX_BUFFERS, true);
    if (array.dictionary == nullptr) malformed("a dictionary-encoded array without its dictionary");
    if (array.dictionary->release == nullptr) malformed("the dictionary was already released");
    if (shape.length == 0) return;
    std::vector<TextRow> values;
    append_value_rows(type.values, *array.dictionary, RowNames{"dictionary value "}, values);
    const bool s = type.index_signed;
    switch (type.index_bytes) {
        case 1:
            return s ? append_indexed_rows<int8_t>(array, shape, values, rows)
                     : append_indexed_rows<uint8_t>(array, shape, values, rows);
        case 2:
            return s ? append_indexed_rows<int16_t>(array, shape, values, rows)
                     : append_indexed_rows<uint16_t>(array, shape, values, rows);
        case 4:
            return s ? append_indexed_rows<int32_t>(array, shape, values, rows)
                     : append_indexed_rows<uint32_t>(array, shape, values, rows);
        default:
            return s ? append_indexed_rows<int64_t>(array, shape, values, rows)
                     : append_indexed_rows<uint64_t>(array, shape, values, rows);
    }
}

void append_rows(const ColumnType& type, const ArrowArray& array, std::vector<TextRow>& rows) {
    if (type.index_bytes != 0) {
        append_dictionary_rows(type, array, rows);
    } else {
        // Schema and array have to agree on the dictionary; append_dictionary_rows catches the
        // opposite mismatch.
        if (array.dictionary != nullptr) malformed("a dictionary on an array whose schema has none");
        append_value_rows(type.values, array, RowNames{"row "}, rows);
    }
}

// Moves `array` to the end of `arrays` and clears the source, as the interface prescribes.
ArrowArray& adopt(std::vector<ArrowArray>& arrays, ArrowArray& array) {
    // A push_back that throws leaves release set, so the source still owns the array. The returned
    // reference holds only until the next push_back.
    arrays.push_back(array);
    array.release = nullptr;
    return arrays.back();
}

void release(ArrowSchema& schema) {
    if (schema.release != nullptr) schema.release(&schema);
}

// ENOMEM becomes bad_alloc, so that callers can report it as lack of memory. The stream's own text
// is copied into the message at once; when there is none, status is read as an errno value.
void check_stream_status(int status, ArrowArrayStream& stream, const char* during) {
    if (status == 0) return;
    if (status == ENOMEM) throw std::bad_alloc();
    const char* detail = stream.get_last_error != nullptr ? stream.get_last_error(&stream) : nullptr;
    std::string message = std::string("the Arrow stream failed ") + during + ": ";
    message += detail != nullptr ? detail : std::strerror(status);
    throw ColumnError(ColumnFault::StreamFailed, message, status);
}

}  // namespace

// Moving the vectors leaves the text buffers where they are, so the views in rows_ stay good. The
// source ends up without arrays, so none is released twice.
TextColumn::TextColumn(TextColumn&& other) noexcept
    : rows_(std::move(other.rows_)), arrays_(std::move(other.arrays_)), dictionary_rows_(other.dictionary_rows_) {
    other.arrays_.clear();
}

// Releasing first leaves the old rows_ dangling until the next line replaces them. Without the
// self test, a self-assignment would release the buffers its own rows point into.
TextColumn& TextColumn::operator=(TextColumn&& other) noexcept {
    if (this != &other) {
        release_arrays();
        rows_ = std::move(other.rows_);
        arrays_ = std::move(other.arrays_);
        dictionary_rows_ = other.dictionary_rows_;
        other.arrays_.clear();
    }
    return *this;
}

TextColumn::~TextColumn() { release_arrays(); }

void TextColumn::release_arrays() {
    for (ArrowArray& array : arrays_) {
        if (array.release != nullptr) array.release(&array);
    }
    arrays_.clear();
}

void TextColumn::append_array(const ArrowSchema& schema, ArrowArray& array) {
    if (array.release == nullptr) malformed("the array was already released");
    // Owned from here on, so that it is released on every path, the failing ones included (a
    // schema of another type as well).
    const ArrowArray& owned = adopt(arrays_, array);
    const ColumnType type = column_type(schema);
    dictionary_rows_ = dictionary_rows_ || type.index_bytes != 0;
    append_rows(type, owned, rows_);
}

// The schema is fetched once and judged before any chunk is pulled, so a column of the wrong type
// fails without reading data. Each chunk is adopted before it is read, so a malformed one is still
// released.
void TextColumn::append_stream(ArrowArrayStream& stream) {
    if (stream.release == nullptr) malformed("the stream was already released");
    ArrowSchema schema{};
    check_stream_status(stream.get_schema(&stream, &schema), stream, "while giving its schema");
    struct SchemaGuard {
        ArrowSchema& schema;
        ~SchemaGuard() { release(schema); }
    } guard{schema};
    const ColumnType type = column_type(schema);
    dictionary_rows_ = dictionary_rows_ || type.index_bytes != 0;
    for (uint64_t chunk = 0;; ++chunk) {
        ArrowArray array{};
        const std::string during = "at chunk " + std::to_string(chunk);
        check_stream_status(stream.get_next(&stream, &array), stream, during.c_str());
        if (array.release == nullptr) return;  // the end of the stream
        append_rows(type, adopt(arrays_, array), rows_);
    }
}

// Needs end to be at most size(). A well-formed text gives back its own size, so an empty row
// passes with 0. The offset is relative to the row: for the two bytes 61 FF it is 1.
std::optional<InvalidRow> TextColumn::first_invalid_row(uint64_t begin, uint64_t end) const {
    for (uint64_t row = begin; row < end; ++row) {
        const TextRow& text = rows_[size_t(row)];
        if (text.is_null()) continue;
        const uint64_t bad = first_invalid_utf8(text.view());
        if (bad != text.size) return InvalidRow{row, bad};
    }
    return std::nullopt;
}

}  // namespace snippet::columns
