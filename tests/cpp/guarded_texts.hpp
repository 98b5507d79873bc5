// Texts placed so that their last byte is the last readable byte before a page that cannot be
// read: a test that segments them proves the code under test reads nothing past the end of its
// text (a std::string's terminator, or the rest of a heap block, would hide such a read).
// SNIPPET_HAVE_GUARD_PAGES is defined where the system can map such a page.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#define SNIPPET_HAVE_GUARD_PAGES 1
#endif

#ifdef SNIPPET_HAVE_GUARD_PAGES
namespace snippet {

// Texts copied so that their last byte is the last readable byte before a page mapped without
// access: a read of even one byte past the end stops the test with a fault.
class GuardedTexts {
public:
    GuardedTexts() : page_(size_t(sysconf(_SC_PAGESIZE))) {
        void* mapping = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return;
        base_ = static_cast<char*>(mapping);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
            munmap(base_, 2 * page_);
            base_ = nullptr;
        }
    }
    ~GuardedTexts() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    GuardedTexts(const GuardedTexts&) = delete;
    GuardedTexts& operator=(const GuardedTexts&) = delete;

    bool ready() const { return base_ != nullptr; }
    std::string_view place(const std::string& text) {
        char* const start = base_ + page_ - text.size();
        std::memcpy(start, text.data(), text.size());
        return {start, text.size()};
    }

private:
    size_t page_;
    char* base_ = nullptr;
};

}  // namespace snippet
#endif
