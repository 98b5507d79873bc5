#include "base/small_vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using snippet::SmallVector;

constexpr size_t INLINE = 4;
using Small = SmallVector<uint64_t, INLINE>;

Small filled(size_t count, uint64_t first) {
    Small v;
    for (size_t i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

std::vector<uint64_t> expected(size_t count, uint64_t first) {
    std::vector<uint64_t> out;
    for (size_t i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

std::vector<uint64_t> contents(const Small& v) { return std::vector<uint64_t>(v.begin(), v.end()); }

// True if p points into the bytes of v itself, from its address up to but not including that
// address plus sizeof(Small). Elements on the heap lie outside this range.
bool inside(const Small& v, const void* p) {
    const auto* object = reinterpret_cast<const unsigned char*>(&v);
    const auto* at = reinterpret_cast<const unsigned char*>(p);
    return at >= object && at < object + sizeof(Small);
}

// Sizes on both sides of the in-place room, so that every copy and move goes inline -> inline,
// inline -> heap, heap -> inline and heap -> heap.
constexpr size_t SIZES[] = {0, 1, INLINE, INLINE + 1, 3 * INLINE};

TEST(SmallVector, ElementsStayInPlaceUpToTheRoomThenMoveToTheHeap) {
    Small v;
    for (uint64_t i = 0; i < 3 * INLINE; ++i) {
        v.push_back(i);
        // With i at 3 the size is 4 and the data must still be inside the object; with i at 4 the
        // size is 5 and it must be outside.
        EXPECT_EQ(inside(v, v.data()), v.size() <= INLINE) << v.size();
        EXPECT_GE(v.capacity(), v.size());
    }
    EXPECT_EQ(contents(v), expected(3 * INLINE, 0));
}

TEST(SmallVector, CopiesAndMovesBetweenInlineAndHeap) {
    for (const size_t from : SIZES) {
        for (const size_t to : SIZES) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            {
                const Small source = filled(from, 100);
                Small copy = filled(to, 500);
                copy = source;
                EXPECT_EQ(contents(copy), expected(from, 100));
                EXPECT_EQ(contents(source), expected(from, 100));
                copy.push_back(7);  // the copy owns its own elements
                EXPECT_EQ(contents(source), expected(from, 100));
            }
            {
                Small source = filled(from, 100);
                Small target = filled(to, 500);
                target = std::move(source);
                EXPECT_EQ(contents(target), expected(from, 100));
                // The place depends on the number of elements moved, not on the target's earlier
                // storage: after moving 1 element onto 12, the target must be back in place.
                EXPECT_TRUE(inside(target, target.data()) == (from <= INLINE)) << "elements where they belong";
                // The source is empty and usable, and writing to it leaves the target alone.
                EXPECT_TRUE(source.empty());
                // Twelve pushes take the source through both kinds of storage. If it still shared
                // a buffer with the target, the values from 900 would show up there.
                for (uint64_t i = 0; i < 3 * INLINE; ++i) source.push_back(900 + i);
                EXPECT_EQ(contents(source), expected(3 * INLINE, 900));
                EXPECT_EQ(contents(target), expected(from, 100));
            }
            {
                Small source = filled(from, 100);
                const Small moved(std::move(source));
                EXPECT_EQ(contents(moved), expected(from, 100));
                EXPECT_TRUE(source.empty());
                source.push_back(1);
                EXPECT_EQ(contents(moved), expected(from, 100));
            }
        }
    }
}

TEST(SmallVector, SelfAssignmentKeepsTheElements) {
    for (const size_t size : SIZES) {
        Small v = filled(size, 10);
        Small& same = v;
        v = same;
        EXPECT_EQ(contents(v), expected(size, 10)) << size;
        // Moving onto itself must keep the elements too, which the standard containers do not
        // promise.
        v = std::move(same);
        EXPECT_EQ(contents(v), expected(size, 10)) << size;
    }
}

TEST(SmallVector, AssignReserveAndResize) {
    Small v = filled(2, 1);
    v.assign(3 * INLINE, 9);
    EXPECT_EQ(contents(v), std::vector<uint64_t>(3 * INLINE, 9));
    v.assign(1, 4);
    EXPECT_EQ(contents(v), std::vector<uint64_t>(1, 4));
    v.reserve(10 * INLINE);
    EXPECT_GE(v.capacity(), 10 * INLINE);
    EXPECT_EQ(contents(v), std::vector<uint64_t>(1, 4));
    // The five elements are written before they are read, because their values right after this
    // call are not relied on.
    v.resize_for_overwrite(5);
    for (uint64_t i = 0; i < 5; ++i) v[i] = i;
    EXPECT_EQ(contents(v), expected(5, 0));
    v.clear();
    EXPECT_TRUE(v.empty());
    v.push_back(3);
    EXPECT_EQ(v.back(), 3u);
}

// Zeroed elements, in place and on the heap (from std::calloc), over contents of every size:
// each must read zero, stay where the size says, grow and copy and move as any other, and be
// released as the allocation it came from (sanitizers check the pairing).
TEST(SmallVector, AssignZeroedOverEveryStartingSize) {
    for (const size_t from : SIZES) {
        for (const size_t count : SIZES) {
            SCOPED_TRACE(testing::Message() << from << " -> " << count);
            Small v = filled(from, 100);
            v.assign(from, ~uint64_t(0));  // in-place or heap storage holding nonzero bytes
            v.assign_zeroed(count);
            EXPECT_EQ(contents(v), std::vector<uint64_t>(count, 0));
            EXPECT_EQ(inside(v, v.data()), count <= INLINE);
            const Small copy = v;
            Small moved = std::move(v);
            EXPECT_EQ(contents(copy), std::vector<uint64_t>(count, 0));
            for (uint64_t i = 0; i < 3 * INLINE; ++i) moved.push_back(i + 1);
            std::vector<uint64_t> grown(count, 0);
            for (uint64_t i = 0; i < 3 * INLINE; ++i) grown.push_back(i + 1);
            EXPECT_EQ(contents(moved), grown);
            moved.assign_zeroed(count);
            EXPECT_EQ(contents(moved), std::vector<uint64_t>(count, 0));
        }
    }
}

}  // namespace
