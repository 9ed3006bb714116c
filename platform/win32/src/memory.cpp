// Global memory blocks: kept by handle so that a block's size is known and a stale handle is refused.
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "win32/memory.h"
#include "win32/base.h"

namespace {

std::mutex g_lock;
std::map<HGLOBAL, std::vector<BYTE>> g_blocks;

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT, SIZE_T bytes) {
    std::lock_guard lock(g_lock);
    try {
        std::vector<BYTE> block(bytes ? bytes : 1);
        HGLOBAL h = block.data();
        g_blocks.emplace(h, std::move(block));
        return h;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

LPVOID WINAPI GlobalLock(HGLOBAL h) {
    std::lock_guard lock(g_lock);
    auto it = g_blocks.find(h);
    return it == g_blocks.end() ? nullptr : it->second.data();
}

BOOL WINAPI GlobalUnlock(HGLOBAL h) {
    std::lock_guard lock(g_lock);
    return g_blocks.count(h) ? TRUE : FALSE;
}

SIZE_T WINAPI GlobalSize(HGLOBAL h) {
    std::lock_guard lock(g_lock);
    auto it = g_blocks.find(h);
    return it == g_blocks.end() ? 0 : it->second.size();
}

HGLOBAL WINAPI GlobalFree(HGLOBAL h) {
    std::lock_guard lock(g_lock);
    return g_blocks.erase(h) ? nullptr : h;
}

}  // extern "C"
