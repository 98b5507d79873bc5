// A column of texts read in place: the rows of Arrow string arrays, or of strings the host made.
//
// TextColumn holds one TextRow per row, a view of the row's bytes in a buffer that someone keeps
// alive for as long as the column lives, or a null row. It takes Arrow data in three ways:
//
//   append_array(schema, array)  one array in the C data interface; the array is moved into the
//                                column (and released by it) whatever happens, the schema is only
//                                read;
//   append_stream(stream)        every array of a C stream, in order; the stream is only driven,
//                                its owner releases it;
//   append_row(row)              a row whose bytes the caller keeps alive (the host's strings).
//
// Accepted types: string ("u", int32 offsets), large_string ("U", int64 offsets), string_view
// ("vu": 16-byte views, inline up to 12 bytes or pointing into variadic data buffers whose sizes
// come in a last int64 buffer), and a dictionary of any of them over any integer index type. Any
// other type is a ColumnError of fault WrongType naming the format; a table or DataFrame (a struct,
// "+s") gets a hint to pass one of its columns.
//
// Invariant: after the import no row points outside a buffer the producer gave (the fuzz target
// asserts it). The import checks every fact it relies on before it keeps a row and throws
// ColumnError (Malformed) on the first broken one: a missing buffer the rows need, a negative
// length or offset, decreasing offsets (the data buffer's length is the last offset, the only
// length the interface implies), a view with a negative length, outside its data buffer or naming
// a buffer that does not exist, a dictionary index outside the dictionary, a null count above the
// length or without a validity bitmap. Only the slice [offset, offset + length) is read, the
// bitmap at the same bit offset; a null count of 0 means "no nulls" whatever the bitmap holds, -1
// "unknown".
//
// The bytes are not looked at here (Arrow promises nothing about them): first_invalid_row checks
// a range of rows for UTF-8, and the batch runs it beside the work (columns/batch_runner.hpp).
// Host strings are valid by construction.
//
// Costs: one pass over each array's offsets or views, 16 bytes per row. Thread-safety: built by
// one thread; afterwards its rows may be read by many.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "columns/arrow_c_abi.hpp"

namespace snippet::columns {

struct TextRow {
    const char* data = nullptr;  // null: a null row; an empty row has a non-null pointer
    uint64_t size = 0;

    bool is_null() const { return data == nullptr; }
    std::string_view view() const { return {data, size_t(size)}; }
};

// A row that is not UTF-8 and the offset of its first bad byte.
struct InvalidRow {
    uint64_t row = 0;
    uint64_t byte = 0;
};

class TextColumn {
public:
    TextColumn() = default;
    TextColumn(TextColumn&& other) noexcept;
    TextColumn& operator=(TextColumn&& other) noexcept;
    TextColumn(const TextColumn&) = delete;
    TextColumn& operator=(const TextColumn&) = delete;
    ~TextColumn();

    void append_array(const ArrowSchema& schema, ArrowArray& array);
    void append_stream(ArrowArrayStream& stream);
    void append_row(TextRow row) { rows_.push_back(row); }
    void reserve(uint64_t rows) { rows_.reserve(size_t(rows)); }

    uint64_t size() const { return rows_.size(); }
    const TextRow& operator[](uint64_t row) const { return rows_[size_t(row)]; }
    const std::vector<TextRow>& rows() const { return rows_; }

    // Whether some rows are values of a dictionary: rows with the same value then share one view
    // (the same pointer and size), which lets a caller do per-value work once.
    bool has_dictionary_rows() const { return dictionary_rows_; }
    // Whether the rows came from Arrow data, whose bytes must be checked for UTF-8.
    bool needs_utf8_check() const { return !arrays_.empty(); }
    // The first row in [begin, end) that is not well-formed UTF-8 (null rows are not looked at).
    std::optional<InvalidRow> first_invalid_row(uint64_t begin, uint64_t end) const;

private:
    void release_arrays();

    std::vector<TextRow> rows_;
    std::vector<ArrowArray> arrays_;  // moved in by append_array and append_stream; released here
    bool dictionary_rows_ = false;
};

}  // namespace snippet::columns
