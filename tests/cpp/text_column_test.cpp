/*
 * Exercises TextColumn by handing it Arrow arrays and streams built in memory, then comparing the
 * rows it gives back, or the error it throws, with what the layout calls for. Array tests follow
 * one path: a ProducedArray is shaped, or deliberately damaged, produce turns it into an
 * ArrowArray, and append_array moves that into a column under a TestSchema. Stream tests put a
 * FakeStream behind the ArrowArrayStream callbacks instead. Ownership is tested throughout: a null
 * release pointer shows that the column took the array, and live_arrays must return to 0 once the
 * columns are gone, so a leak in one test also disturbs later counts.
 */
#include "columns/text_column.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "arrow_producer.hpp"
#include "columns/column_error.hpp"

namespace {

using snippet::columns::ColumnError;
using snippet::columns::ColumnFault;
using snippet::columns::TextColumn;
using snippet::testing::append_integer;
using snippet::testing::Bytes;
using snippet::testing::live_arrays;
using snippet::testing::produce;
using snippet::testing::ProducedArray;
using snippet::testing::Rows;
using snippet::testing::string_array;
using snippet::testing::TestSchema;
using snippet::testing::view_array;

// Copies each row into an owned string, so the result can outlive the column whose buffers the
// views point into. Nulls become nullopt and stay distinct from empty strings.
Rows read_back(const TextColumn& column) {
    Rows rows;
    for (const auto& row : column.rows()) {
        rows.push_back(row.is_null() ? std::nullopt : std::optional<std::string>(std::string(row.view())));
    }
    return rows;
}

// Sends one array through a fresh column and returns its rows; an empty dictionary_format stands
// for a schema without a dictionary. The column dies on return, which is why callers can expect
// live_arrays to be 0 right afterwards.
Rows import(const char* format, ProducedArray produced, const char* dictionary_format = "") {
    TestSchema schema(format, dictionary_format);
    ArrowArray array = produce(std::move(produced));
    TextColumn column;
    column.append_array(schema.schema, array);
    // In the Arrow C data interface a null release pointer marks a structure as moved from, so the
    // caller must not release it again.
    EXPECT_EQ(array.release, nullptr) << "the array is moved into the column";
    return read_back(column);
}

// The lengths sit around the string-view limit: 12 bytes still fit inside a view, while 13 need a
// data buffer. Nulls and empty strings are both present so that mixing them up shows.
const Rows MIXED_ROWS = {
    "short", std::nullopt, "", "exactly12 by", "thirteen byte", "a longer value that lives in a data buffer",
    std::nullopt, "\xC3\xA9t\xC3\xA9",  // "ete" with accents
    "",
};

TEST(TextColumn, EveryLayoutAndOffsetGivesTheRows) {
    // An offset counts slots to skip, in the bitmap as well as in the offsets or views. With 9,
    // row 0's validity is bit 1 of the second bitmap byte, so code that applies the offset only
    // within the first byte fails.
    for (const int64_t offset : {0, 1, 3, 9}) {
        EXPECT_EQ(import("u", string_array(MIXED_ROWS, false, offset)), MIXED_ROWS) << offset;
        EXPECT_EQ(import("U", string_array(MIXED_ROWS, true, offset)), MIXED_ROWS) << offset;
        // Data buffers of 16 bytes: the long rows spread over several.
        EXPECT_EQ(import("vu", view_array(MIXED_ROWS, offset, 16)), MIXED_ROWS) << offset;
        EXPECT_EQ(import("vu", view_array(MIXED_ROWS, offset, 1000)), MIXED_ROWS) << offset;
    }
    EXPECT_EQ(live_arrays(), 0);
}

TEST(TextColumn, NullCountConventions) {
    const Rows rows = {"a", std::nullopt, "c"};
    ProducedArray unknown = string_array(rows, false);
    // In Arrow -1 means the count has not been computed, so the null in row 1 can be found only by
    // reading the bitmap.
    unknown.null_count = -1;
    EXPECT_EQ(import("u", std::move(unknown)), rows);

    // A null count of 0 means no nulls, whatever bits the bitmap holds.
    ProducedArray zero = string_array(rows, false);
    zero.null_count = 0;
    // The bitmap still marks row 1 as null, but the count overrides it, and the row reads as the
    // zero-length string its offsets describe.
    EXPECT_EQ(import("u", std::move(zero)), (Rows{"a", "", "c"}));

    // No bitmap and a count of -1: nothing is null.
    ProducedArray absent = string_array({"a", "b"}, false);
    absent.null_count = -1;
    EXPECT_EQ(import("u", std::move(absent)), (Rows{"a", "b"}));
}

TEST(TextColumn, EmptyArraysMayHaveNoBuffers) {
    for (const char* format : {"u", "U"}) {
        ProducedArray produced = string_array({}, format[0] == 'U');
        // The numbers are buffer positions to export as null pointers: validity, offsets and data
        // for these two formats. A length of 0 means that none of them may be read.
        produced.null_buffers = {0, 1, 2};
        EXPECT_EQ(import(format, std::move(produced)), Rows{});
    }
    ProducedArray views = view_array({});
    views.null_buffers = {0, 1, 2};
    EXPECT_EQ(import("vu", std::move(views)), Rows{});
    // Rows that are all empty need no data buffer.
    ProducedArray empties = string_array({"", ""}, false);
    // Only the data buffer goes missing here; with two rows the offsets are still needed to show
    // that both are empty.
    empties.null_buffers.insert(2);
    EXPECT_EQ(import("u", std::move(empties)), (Rows{"", ""}));
}

// Indices of the given width over a dictionary; a null entry is a null index.
ProducedArray dictionary_array(const std::vector<std::optional<int64_t>>& indices, unsigned width,
                               ProducedArray values, int64_t offset = 0) {
    // Lays out offset filler slots followed by the real indices, so row r lives in slot offset + r
    // of both the bitmap and the index data. The dictionary has an offset of its own, set by
    // whoever built values.
    ProducedArray produced;
    produced.length = int64_t(indices.size());
    produced.offset = offset;
    Bytes bitmap((offset + indices.size() + 7) / 8 + 1, 0);
    Bytes data;
    for (int64_t i = 0; i < offset + int64_t(indices.size()); ++i) {
        // Filler slots are marked valid but hold -99, which is outside the dictionary whether read
        // as signed or unsigned, so a reader that forgets the offset meets a bad index rather than
        // a plausible row.
        const std::optional<int64_t> index = i < offset ? std::optional<int64_t>(-99) : indices[i - offset];
        // Bits run from the lowest upwards. For offset 5 and indices {2, 0, null, 1, 0, 2}, the
        // null lands in slot 7, giving bitmap bytes 0b01111111 and 0b00000111.
        if (index) bitmap[i / 8] |= uint8_t(1u << (i % 8));
        // A null index is stored as 0, a valid position, so ignoring the bitmap would yield the
        // first dictionary value instead of a null.
        const int64_t value = index.value_or(0);
        switch (width) {
            case 1: append_integer<int8_t>(data, int8_t(value)); break;
            case 2: append_integer<int16_t>(data, int16_t(value)); break;
            case 4: append_integer<int32_t>(data, int32_t(value)); break;
            default: append_integer<int64_t>(data, value); break;
        }
        if (index) continue;
        // Filler slots never reach this line because they hold an index, so the count covers just
        // the rows after the offset, as Arrow requires.
        ++produced.null_count;
    }
    produced.buffers = {bitmap, data};
    produced.dictionary = std::make_unique<ProducedArray>(std::move(values));
    return produced;
}

TEST(TextColumn, DictionariesOfEveryIndexTypeAndValueLayout) {
    const Rows values = {"zero", std::nullopt, "two, which is longer than twelve bytes"};
    const std::vector<std::optional<int64_t>> indices = {2, 0, std::nullopt, 1, 0, 2};
    // A row can be null in two ways: row 2 has a null index, while row 3 has the valid index 1,
    // which points at a null dictionary value.
    const Rows expected = {values[2], values[0], std::nullopt, std::nullopt, values[0], values[2]};
    // Signed and unsigned formats share a width because the small non-negative indices used here
    // have the same bytes in both.
    const std::pair<const char*, unsigned> index_types[] = {{"c", 1}, {"C", 1}, {"s", 2}, {"S", 2},
                                                            {"i", 4}, {"I", 4}, {"l", 8}, {"L", 8}};
    for (const auto& [format, width] : index_types) {
        EXPECT_EQ(import(format, dictionary_array(indices, width, string_array(values, false)), "u"), expected);
        EXPECT_EQ(import(format, dictionary_array(indices, width, string_array(values, true, 2)), "U"), expected);
        // Indices start at slot 5 and dictionary values at slot 1, so applying one offset to the
        // other array gives wrong rows or an error.
        EXPECT_EQ(import(format, dictionary_array(indices, width, view_array(values, 1, 8), 5), "vu"), expected);
    }
    EXPECT_EQ(live_arrays(), 0);
}

struct FakeStream {
    std::vector<ProducedArray> chunks;
    // Position of the next chunk to hand out; it is also compared with fail_at, whose default of
    // -1 it can never equal.
    size_t next = 0;
    int fail_at = -1;  // get_next fails at this chunk with EIO
    bool fail_schema = false;
    std::string format = "u";
};

int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) {
    auto* fake = static_cast<FakeStream*>(stream->private_data);
    if (fake->fail_schema) return EINVAL;
    // The schema owns this copy of the format through private_data, so the format pointer stays
    // valid until release deletes the string, whatever happens to the FakeStream.
    auto* format = new std::string(fake->format);
    *out = ArrowSchema{.format = format->c_str(), .name = "", .metadata = nullptr, .flags = 0, .n_children = 0,
                       .children = nullptr, .dictionary = nullptr,
                       .release = [](ArrowSchema* s) {
                           delete static_cast<std::string*>(s->private_data);
                           s->release = nullptr;
                       },
                       .private_data = format};
    return 0;
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) {
    auto* fake = static_cast<FakeStream*>(stream->private_data);
    // Failure is tested before the end of the stream, so a fail_at equal to the number of chunks
    // gives an error instead of a normal end.
    if (int(fake->next) == fake->fail_at) return EIO;
    if (fake->next == fake->chunks.size()) {
        // A successful return with a null release pointer is how an Arrow stream says it has
        // ended. It differs from a chunk of length 0, which has a release callback and is followed
        // by further chunks.
        out->release = nullptr;
        return 0;
    }
    *out = produce(std::move(fake->chunks[fake->next++]));
    return 0;
}

// The stream only borrows fake: its release callback frees nothing, so fake must outlive every use
// of the stream. Chunks are moved out as they are read, so a FakeStream can be read only once.
ArrowArrayStream make_stream(FakeStream& fake) {
    return ArrowArrayStream{
        .get_schema = stream_get_schema,
        .get_next = stream_get_next,
        .get_last_error = [](ArrowArrayStream*) -> const char* { return "the producer's own words"; },
        .release = [](ArrowArrayStream* s) { s->release = nullptr; },
        .private_data = &fake,
    };
}

TEST(TextColumn, StreamsConcatenateTheirChunksEmptyOnesIncluded) {
    FakeStream fake;
    ProducedArray empty = string_array({}, false);
    // The middle chunk has no rows and no buffers, so it must neither add a row nor end the stream
    // early.
    empty.null_buffers = {0, 1, 2};
    fake.chunks.push_back(string_array({"a", std::nullopt}, false));
    fake.chunks.push_back(std::move(empty));
    fake.chunks.push_back(string_array({"c"}, false, 2));
    ArrowArrayStream stream = make_stream(fake);
    {
        TextColumn column;
        column.append_stream(stream);
        EXPECT_EQ(read_back(column), (Rows{"a", std::nullopt, "c"}));
        // All three chunks count, the empty one included. The inner scope then destroys the column
        // before the count is checked against 0.
        EXPECT_EQ(live_arrays(), 3) << "the column keeps its chunks alive";
    }
    EXPECT_EQ(live_arrays(), 0);
}

TEST(TextColumn, AFailingStreamPassesItsMessageOn) {
    FakeStream fake;
    fake.chunks.push_back(string_array({"a"}, false));
    fake.chunks.push_back(string_array({"b"}, false));
    // Chunk 0 is delivered and next becomes 1, so the second get_next call returns EIO. The column
    // already holds an array at that point and must release it while the exception unwinds.
    fake.fail_at = 1;
    ArrowArrayStream stream = make_stream(fake);
    try {
        TextColumn column;
        column.append_stream(stream);
        FAIL() << "no error";
    } catch (const ColumnError& error) {
        EXPECT_EQ(error.fault(), ColumnFault::StreamFailed);
        EXPECT_EQ(error.error_number(), EIO);
        // Chunks are numbered from 0 in the message, and the producer's text comes from
        // get_last_error.
        EXPECT_STREQ(error.what(), "the Arrow stream failed at chunk 1: the producer's own words");
    }
    FakeStream no_schema;
    no_schema.fail_schema = true;
    ArrowArrayStream failing = make_stream(no_schema);
    TextColumn column;
    // Here get_schema itself returns EINVAL, so the failure comes before any chunk is delivered.
    EXPECT_THROW(column.append_stream(failing), ColumnError);
    fake.chunks.clear();
    EXPECT_EQ(live_arrays(), 0);
}

TEST(TextColumn, OtherTypesAreRefusedByFormat) {
    const struct {
        const char* format;
        const char* dictionary_format;
        const char* message;
    } cases[] = {
        {"l", "", "got Arrow format 'l'"},
        {"z", "", "got Arrow format 'z'"},
        {"+s", "", "got Arrow format '+s'; a table or DataFrame exports a struct of its columns: select one column"},
        {"i", "l", "got a dictionary of Arrow format 'l'"},
    };
    // The array is an ordinary string array each time, so only the schema can cause the refusal.
    // In the last case the index format 'i' is acceptable and the dictionary's value format 'l' is
    // what gets refused. Expecting WrongType there also means the format is judged before the
    // array's lack of a dictionary.
    for (const auto& c : cases) {
        TestSchema schema(c.format, c.dictionary_format);
        ArrowArray array = produce(string_array({"a"}, false));
        TextColumn column;
        try {
            column.append_array(schema.schema, array);
            ADD_FAILURE() << c.format;
        } catch (const ColumnError& error) {
            EXPECT_EQ(error.fault(), ColumnFault::WrongType);
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // A refused array still counts as handed over: its release pointer is null even though
        // append_array threw.
        EXPECT_EQ(array.release, nullptr) << c.format;
    }
    EXPECT_EQ(live_arrays(), 0);
}

// The index counts 32-bit integers, not bytes, so positions from view_field are divided by 4: the
// buffer index of view 2 is at byte 2 * 16 + 8 = 40, which is integer 10.
void set_int32(Bytes& bytes, size_t index, int32_t value) { std::memcpy(bytes.data() + index * 4, &value, 4); }

// Byte offset of field `field_offset` of view `row` in a views buffer.
size_t view_field(size_t row, size_t field_offset) { return row * 16 + field_offset; }

// The import refuses the array as malformed with `message` in its text, and releases it.
void expect_malformed(const char* name, const char* format, const char* dictionary_format, ProducedArray produced,
                      const char* message) {
    TestSchema schema(format, dictionary_format);
    ArrowArray array = produce(std::move(produced));
    try {
        // Declared inside the try block so that the column is destroyed, on success or on a throw,
        // before live_arrays is checked below.
        TextColumn column;
        column.append_array(schema.schema, array);
        ADD_FAILURE() << name << ": accepted";
    } catch (const ColumnError& error) {
        EXPECT_EQ(error.fault(), ColumnFault::Malformed) << name;
        EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << name << ": " << error.what();
    }
    EXPECT_EQ(array.release, nullptr) << name << ": the column released the array";
    EXPECT_EQ(live_arrays(), 0) << name;
}

TEST(TextColumn, MalformedArraysAreRefusedBeforeAnyRowIsRead) {
    // In the "u" layout these rows have offsets 0, 5, 5, 38. Setting the second to 40 makes row 1
    // run from 40 down to 5, and it must be reported although that row is null. In the view layout
    // only row 2, at 33 bytes, refers to a data buffer, so the cases that damage a buffer index or
    // offset aim at it.
    const Rows rows = {"first", std::nullopt, "a long third row in a data buffer"};
    const struct {
        const char* name;
        const char* format;
        std::function<ProducedArray()> make;
        const char* message;
    } cases[] = {
        {"negative length", "u", [&] { auto a = string_array(rows, false); a.length = -1; return a; }, "negative length -1"},
        {"negative offset", "u", [&] { auto a = string_array(rows, false); a.offset = -2; return a; }, "negative offset -2"},
        {"null count above length", "u", [&] { auto a = string_array(rows, false); a.null_count = 4; return a; },
         "null_count 4 for a length of 3"},
        {"null count below -1", "u", [&] { auto a = string_array(rows, false); a.null_count = -2; return a; },
         "null_count -2"},
        {"nulls without bitmap", "u", [&] { auto a = string_array(rows, false); a.null_buffers.insert(0); return a; },
         "null_count 1 without a validity bitmap"},
        {"too few buffers", "u", [&] { auto a = string_array(rows, false); a.buffers.pop_back(); return a; },
         "expected 3 buffers, got 2"},
        {"too few view buffers", "vu", [&] { auto a = view_array(rows); a.buffers.resize(2); return a; },
         "expected at least 3 buffers, got 2"},
        {"no offsets", "u", [&] { auto a = string_array(rows, false); a.null_buffers.insert(1); return a; },
         "the offsets buffer is null"},
        {"no data", "U", [&] { auto a = string_array(rows, true); a.null_buffers.insert(2); return a; },
         "the data buffer is null"},
        {"decreasing offsets", "u", [&] { auto a = string_array(rows, false); set_int32(a.buffers[1], 1, 40); return a; },
         "offsets decrease at row 1 (40 then 5)"},
        // Found by the fuzz target: a null data buffer with equal first and last offsets but a
        // larger ones between them; no row may be formed from the null pointer (UBSan's check).
        {"no data and offsets that go up and down", "u",
         [&] {
             auto a = string_array({"abc", "de", ""}, false);
             // Changes the offsets from 0, 3, 5, 5 to 0, 3, 5, 0. Comparing only the first and
             // last would suggest no data at all, yet rows 0 and 1 still claim bytes, so each step
             // has to be checked.
             set_int32(a.buffers[1], 3, 0);
             a.null_buffers.insert(2);
             return a;
         },
         "offsets decrease at row 2 (5 then 0)"},
        {"negative first offset", "u",
         [&] { auto a = string_array(rows, false); set_int32(a.buffers[1], 0, -1); return a; }, "negative first offset -1"},
        {"no views", "vu", [&] { auto a = view_array(rows); a.null_buffers.insert(1); return a; },
         "the views buffer is null"},
        {"negative view length", "vu",
         [&] { auto a = view_array(rows); set_int32(a.buffers[1], view_field(0, 0) / 4, -5); return a; },
         "negative view length -5 at row 0"},
        {"view names a missing buffer", "vu",
         [&] { auto a = view_array(rows); set_int32(a.buffers[1], view_field(2, 8) / 4, 1); return a; },
         "the view at row 2 names data buffer 1 of 1"},
        {"view runs past its buffer", "vu",
         [&] { auto a = view_array(rows); set_int32(a.buffers[1], view_field(2, 12) / 4, 30); return a; },
         "the view at row 2 (offset 30, length 33) runs outside its data buffer of 57 bytes"},
        {"view starts before its buffer", "vu",
         [&] { auto a = view_array(rows); set_int32(a.buffers[1], view_field(2, 12) / 4, -1); return a; },
         "(offset -1, length 33)"},
        {"view data buffer null", "vu", [&] { auto a = view_array(rows); a.null_buffers.insert(2); return a; },
         "the view data buffer is null"},
        {"view sizes null", "vu", [&] { auto a = view_array(rows); a.null_buffers.insert(3); return a; },
         "the variadic buffer sizes buffer is null"},
        {"dictionary on a plain array", "u",
         [&] { auto a = string_array(rows, false); a.dictionary = std::make_unique<ProducedArray>(string_array(rows, false)); return a; },
         "a dictionary on an array whose schema has none"},
    };
    // Each array is built only when its case runs, and expect_malformed checks live_arrays every
    // time, so a leak is reported under the name of the case that caused it.
    for (const auto& c : cases) expect_malformed(c.name, c.format, "", c.make(), c.message);
}

TEST(TextColumn, MalformedDictionaries) {
    // Two values make 0 and 1 the only valid indices. Their offsets are 0, 4, 7; the "bad values"
    // case changes the 4 to 9, so value 1 runs from 9 down to 7 and the message names a dictionary
    // value rather than a row.
    const Rows values = {"zero", "one"};
    const struct {
        const char* name;
        std::function<ProducedArray()> make;
        const char* message;
    } cases[] = {
        {"index past the end", [&] { return dictionary_array({0, 2}, 4, string_array(values, false)); },
         "dictionary index 2 at row 1 outside a dictionary of 2 values"},
        {"negative index", [&] { return dictionary_array({-1}, 4, string_array(values, false)); },
         "dictionary index -1 at row 0"},
        {"no dictionary", [&] { auto a = dictionary_array({0}, 4, string_array(values, false)); a.dictionary.reset(); return a; },
         "a dictionary-encoded array without its dictionary"},
        {"bad values", [&] { auto v = string_array(values, false); set_int32(v.buffers[1], 1, 9); return dictionary_array({0}, 4, std::move(v)); },
         "offsets decrease at dictionary value 1"},
        {"no indices", [&] { auto a = dictionary_array({0}, 4, string_array(values, false)); a.null_buffers.insert(1); return a; },
         "the dictionary indices buffer is null"},
    };
    // Format "i" matches the index width of 4 bytes used to build every case.
    for (const auto& c : cases) expect_malformed(c.name, "i", "u", c.make(), c.message);
    // A schema whose dictionary index type is not an integer.
    TestSchema schema("u", "u");
    ArrowArray array = produce(dictionary_array({0}, 4, string_array(values, false)));
    {
        TextColumn column;
        EXPECT_THROW(column.append_array(schema.schema, array), ColumnError);
    }
    EXPECT_EQ(live_arrays(), 0) << "a refused schema still leaves the array to the column";
}

TEST(TextColumn, FirstInvalidRowNamesTheRowAndByteAndSkipsNulls) {
    // Row 1 is null but its bytes (under the null) are not UTF-8; row 3 is the first bad row.
    Rows rows = {"fine", "\xFF\xFF", "also fine", "ab\xE2\x82", "\x80"};
    ProducedArray produced = string_array(rows, false);
    // Bit 0 is row 0, so 0b11101 makes only row 1 null. The rows were built without nulls so that
    // the bytes of row 1 really are in the data buffer.
    produced.buffers[0] = Bytes{0b11101};
    // Ensures that the bitmap is exported instead of a null pointer; the count of 1 set next is
    // needed too, since 0 would make the column ignore the bitmap.
    produced.null_buffers.clear();
    produced.null_count = 1;
    TestSchema schema("u");
    ArrowArray array = produce(std::move(produced));
    TextColumn column;
    // Appending succeeds despite the bad bytes: encoding is not checked here but by
    // first_invalid_row.
    column.append_array(schema.schema, array);
    ASSERT_TRUE(column.needs_utf8_check());
    const auto bad = column.first_invalid_row(0, column.size());
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->row, 3u);
    // In row 3, "ab" takes bytes 0 and 1, and E2 82 is a three-byte sequence cut short. The
    // position reported is where that sequence starts, not where the row ends.
    EXPECT_EQ(bad->byte, 2u);
    // The row number counts from the start of the column, not from the start of the range
    // searched.
    EXPECT_EQ(column.first_invalid_row(4, 5)->row, 4u);
    // The end of the range is exclusive, so row 3 is left out, and row 1 lies within it but is
    // skipped as null.
    EXPECT_FALSE(column.first_invalid_row(0, 3).has_value());
}

}  // namespace
