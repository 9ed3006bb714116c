// Which blocks of a range of host memory were stored to since they were last armed. An armed block
// is read-only; the first store to it marks it and makes it writable again, so the store goes on and
// later ones cost nothing. Reads never fault. The model uses it to learn what the processor (and
// anything else) changed in its memories without comparing them whole. A block is a whole number of
// pages: a store running through memory (a clear) takes one fault a block, not one a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::jorvak {

class PageWatch {
public:
    // Watches the whole blocks of [base, base + bytes), base on a page; every one starts armed. A last
    // partial block, which may share its pages with other memory, counts as written always.
    PageWatch(uint8_t* base, size_t bytes, size_t block);
    ~PageWatch();  // every page writable again
    PageWatch(const PageWatch&) = delete;
    PageWatch& operator=(const PageWatch&) = delete;

    size_t block() const { return block_; }
    size_t blocks() const { return marks_.size(); }
    // Whether any block holding a byte of [offset, offset + bytes) was written; any block at all.
    bool written(size_t offset, size_t bytes) const;
    bool any() const;
    // Arms every written block again, after calling `seen(block)` for each.
    template <typename Seen>
    void rearm(Seen&& seen) {
        for (size_t b = 0; b < marks_.size(); ++b)
            if (marks_[b]) seen(b);
        rearm_marked();
    }
    // Opens the blocks holding [offset, offset + bytes), or every block (each then counts as written),
    // so the caller may store there without a fault.
    void open(size_t offset, size_t bytes);
    void open_all() { open(0, marks_.size() * block_); }

private:
    void rearm_marked();

    uint8_t* base_;
    size_t block_;
    std::vector<uint8_t> marks_;  // a block: 1 written (writable), 0 armed
    unsigned slot_;
};

}  // namespace sim::jorvak
