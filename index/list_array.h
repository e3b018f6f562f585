// One array of the search list: either owned, or read in place from a mapped image of the list,
// whose pages the kernel brings in only when they are read. Reading is the same either way;
// the first change of a mapped array copies it into memory of its own (copy on write), so the
// building and changing code never sees the difference.
//
// Not thread-safe for writes, like the list it belongs to; reads from several threads are fine,
// and so are writes to distinct elements of an owned array.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kestrel {

// Leaves new elements uninitialised on resize: the loader writes every element itself, on
// several threads, so the pages are first touched in parallel instead of zeroed on one thread.
template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};
template <typename T>
using BulkVector = std::vector<T, DefaultInitAllocator<T>>;

template <typename T>
class ListArray {
  public:
    using value_type = T;

    ListArray() = default;
    // Elements read in place; the memory must outlive the array (the list keeps the mapping).
    static ListArray View(const T* data, size_t size) {
        ListArray array;
        array.view_ = data;
        array.viewSize_ = size;
        return array;
    }
    bool Mapped() const { return view_ != nullptr; }

    size_t size() const { return view_ ? viewSize_ : owned_.size(); }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return view_ ? viewSize_ : owned_.capacity(); }
    const T* data() const { return view_ ? view_ : owned_.data(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    const T& operator[](size_t i) const { return data()[i]; }
    const T& back() const { return data()[size() - 1]; }

    // ---- changes: a mapped array becomes an owned copy first
    T* data() { return Owned().data(); }
    T& operator[](size_t i) { return Owned()[i]; }
    T* begin() { return Owned().data(); }
    T* end() { return Owned().data() + owned_.size(); }
    void push_back(const T& value) { Owned().push_back(value); }
    void resize(size_t size) { Owned().resize(size); }
    void reserve(size_t size) { Owned().reserve(size); }
    void clear() {
        view_ = nullptr;
        viewSize_ = 0;
        owned_.clear();
    }
    void shrink_to_fit() {
        if (!view_) owned_.shrink_to_fit();
    }
    template <typename It>
    void insert(const T* /*atEnd*/, It first, It last) {
        if constexpr (std::is_pointer_v<It>)
            append(first, static_cast<size_t>(last - first));
        else
            Owned().insert(owned_.end(), first, last);
    }
    // A whole copy rather than an element at a time: the walk appends a million short names.
    void append(const T* first, size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        BulkVector<T>& owned = Owned();
        const size_t size = owned.size();
        if (owned.capacity() - size < count)
            owned.reserve(std::max(size + count, owned.capacity() * 2));
        owned.resize(size + count);
        if (count != 0) std::memcpy(owned.data() + size, first, count * sizeof(T));
    }

  private:
    BulkVector<T>& Owned() {
        if (view_) {
            owned_.assign(view_, view_ + viewSize_);
            view_ = nullptr;
            viewSize_ = 0;
        }
        return owned_;
    }

    BulkVector<T> owned_;
    const T* view_ = nullptr;
    size_t viewSize_ = 0;
};

}  // namespace kestrel
