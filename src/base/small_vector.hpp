// SmallVector<T, N>: a vector whose first N elements live inside the object.
//
// Most calls are small (a sentence, a search result of a few KB), and there the allocator's
// malloc/free pairs for a dozen tiny per-call arrays cost more than the work itself. A SmallVector
// keeps up to N elements in place and moves to the heap only past them, growing geometrically
// like std::vector. Only trivially copyable T with a trivial destructor (offsets, ids, keys):
// elements are moved with memcpy, never constructed or destroyed one by one, and storage is left
// unwritten until used, the inline bytes and the heap block alike: a heap block is raw memory from
// the allocator, not an array of constructed elements (a T with default member initialisers would
// otherwise be written in full on every reserve, and a reserve made as room for the worst case
// would touch every page of it). assign_zeroed gives zero elements from std::calloc instead, whose
// large blocks are fresh zero pages that nothing writes before use: a large table whose empty
// slot is all zero bits then costs no pass over its memory (a program that counts the bytes of
// operator new does not see these blocks). The object keeps a pointer to wherever its elements
// are (inside it or on the heap), so that an access is one load rather than a test of which;
// moving or copying the object sets that pointer anew, so a SmallVector is never relocated by
// memcpy.
//
// Thread-safety: a value, as std::vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace snippet {

template <typename T, size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(N > 0);

public:
    SmallVector() {}
    SmallVector(const SmallVector& other) { append(other.data(), other.size()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            clear();
            append(other.data(), other.size());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            release_heap();
            size_ = 0;
            take(other);
        }
        return *this;
    }
    ~SmallVector() = default;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    size_t capacity() const { return capacity_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    operator std::span<const T>() const { return {data(), size_}; }

    void clear() { size_ = 0; }
    void reserve(size_t count) {
        if (count > capacity()) reallocate(count);
    }
    void push_back(const T& value) {
        if (size_ == capacity()) [[unlikely]] reallocate(std::max(2 * capacity(), size_ + 1));
        data()[size_++] = value;
    }
    // count elements whose values are left as they are: the caller writes each before reading it.
    void resize_for_overwrite(size_t count) {
        reserve(count);
        size_ = count;
    }
    // count copies of value, replacing the contents.
    void assign(size_t count, const T& value) {
        size_ = 0;
        reserve(count);
        std::fill_n(data(), count, value);
        size_ = count;
    }
    // count elements of all zero bits, replacing the contents; a block on the heap is a new one.
    void assign_zeroed(size_t count) {
        static_assert(!OVER_ALIGNED, "std::calloc gives the plain alignment only");
        release_heap();
        size_ = 0;
        if (count <= N) {
            std::memset(inline_data(), 0, count * sizeof(T));
        } else {
            if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
            void* block = std::calloc(count, sizeof(T));
            if (block == nullptr) throw std::bad_alloc();
            heap_ = std::unique_ptr<T, HeapRelease>(static_cast<T*>(block), HeapRelease{.zeroed = true});
            data_ = heap_.get();
            capacity_ = count;
        }
        size_ = count;
    }

private:
    T* inline_data() { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* inline_data() const { return std::launder(reinterpret_cast<const T*>(inline_)); }

    void reallocate(size_t count) {
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        std::unique_ptr<T, HeapRelease> grown(static_cast<T*>(allocate_raw(count * sizeof(T))));
        if (size_ != 0) std::memcpy(grown.get(), data(), size_ * sizeof(T));
        heap_ = std::move(grown);
        data_ = heap_.get();
        capacity_ = count;
    }
    void release_heap() {
        heap_.reset();
        data_ = inline_data();
        capacity_ = N;
    }
    void append(const T* values, size_t count) {
        reserve(size_ + count);
        if (count != 0) std::memcpy(data() + size_, values, count * sizeof(T));
        size_ += count;
    }
    // Takes other's elements, leaving it empty.
    void take(SmallVector& other) {
        if (other.heap_) {
            heap_ = std::move(other.heap_);
            data_ = heap_.get();
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.release_heap();
        } else {
            append(other.data(), other.size_);
        }
        other.size_ = 0;
    }

    // The plain allocation functions unless T needs more than their alignment: a program that
    // replaces them (a benchmark counting its bytes) sees these blocks too.
    static constexpr bool OVER_ALIGNED = alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    static void* allocate_raw(size_t bytes) {
        if constexpr (OVER_ALIGNED) return ::operator new(bytes, std::align_val_t(alignof(T)));
        return ::operator new(bytes);
    }
    struct HeapRelease {
        bool zeroed = false;  // the block is from std::calloc
        void operator()(T* block) const {
            if (zeroed) {
                std::free(block);
            } else if constexpr (OVER_ALIGNED) {
                ::operator delete(block, std::align_val_t(alignof(T)));
            } else {
                ::operator delete(block);
            }
        }
    };
    std::unique_ptr<T, HeapRelease> heap_;
    T* data_ = inline_data();  // heap_.get() or the inline storage
    size_t capacity_ = N;
    size_t size_ = 0;
    alignas(T) unsigned char inline_[N * sizeof(T)];
};

}  // namespace snippet
