// kestra's T.434 reader on a message from outside: the first byte sets the reader's options (raw
// content, content kind) and how much of each item handed over as the file the callback reads; the
// rest is the message.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "input.h"
#include "kestra_bench.h"

namespace {

int g_read = 0;

int take(int, int kind, int len, const void* value, int) {
    bool file = kind == 255 || kind == 0x23 || kind == 0x24 || kind == 0x39;
    if (file && value && g_read > 0) {
        char buf[64];
        size_t n = std::min<size_t>(sizeof buf, static_cast<size_t>(len < 0 ? g_read : std::min(g_read, len)));
        (void)std::fread(buf, 1, n, static_cast<FILE*>(const_cast<void*>(value)));
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t options = in.u8();
    std::vector<uint8_t> message = in.rest();
    fuzz::KestraBench bench{sim::kestra::ChannelDesc{}};
    {
        std::ofstream out("in.t434", std::ios::binary);
        out.write(reinterpret_cast<const char*>(message.data()), static_cast<std::streamsize>(message.size()));
    }
    FILE* f = std::fopen("in.t434", "rb");
    if (!f) return 0;
    g_read = (options >> 2) * 4;
    VellT434Args a{};
    a.file = f;
    a.parse_func = take;
    a.raw_content = options & 1;
    a.content_raw_kind = (options >> 1) & 1;
    VellT434ParseFile(&a);
    std::fclose(f);
    return 0;
}
