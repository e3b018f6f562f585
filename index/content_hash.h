// A 64-bit hash of bytes fed in pieces of any size, used to tell two saves of the list files
// apart and to seal the header of the list image. It only has to tell them apart, not resist
// anyone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrel {

// Four independent lanes, so that the bytes of one block are mixed in parallel.
class ContentHash {
  public:
    void Add(std::string_view bytes) {
        size_ += bytes.size();
        const char* p = bytes.data();
        size_t n = bytes.size();
        if (buffered_ > 0) {
            size_t take = std::min(kBlock - buffered_, n);
            std::memcpy(buffer_ + buffered_, p, take);
            buffered_ += take;
            p += take;
            n -= take;
            if (buffered_ < kBlock) return;
            Block(buffer_);
            buffered_ = 0;
        }
        for (; n >= kBlock; p += kBlock, n -= kBlock) Block(p);
        if (n > 0) std::memcpy(buffer_, p, n);
        buffered_ = n;
    }
    uint64_t Size() const { return size_; }
    uint64_t Value() const {
        uint64_t h = Rotate(lanes_[0], 1) + Rotate(lanes_[1], 7) + Rotate(lanes_[2], 12) +
                     Rotate(lanes_[3], 18);
        for (uint64_t lane : lanes_) h = (h ^ Round(0, lane)) * kPrime1 + kPrime4;
        h += size_;
        for (size_t i = 0; i < buffered_; ++i) {
            h ^= static_cast<uint8_t>(buffer_[i]) * kPrime5;
            h = Rotate(h, 11) * kPrime1;
        }
        h ^= h >> 33;
        h *= kPrime2;
        h ^= h >> 29;
        h *= kPrime3;
        h ^= h >> 32;
        return h;
    }

  private:
    static constexpr size_t kBlock = 32;
    static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
    static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
    static constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
    static constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
    static constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ull;
    static uint64_t Rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static uint64_t Round(uint64_t lane, uint64_t word) {
        return Rotate(lane + word * kPrime2, 31) * kPrime1;
    }
    void Block(const char* p) {
        for (int i = 0; i < 4; ++i) {
            uint64_t word;
            std::memcpy(&word, p + 8 * i, 8);
            lanes_[i] = Round(lanes_[i], word);
        }
    }
    uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    char buffer_[kBlock];
    size_t buffered_ = 0;
    uint64_t size_ = 0;
};

}  // namespace kestrel
