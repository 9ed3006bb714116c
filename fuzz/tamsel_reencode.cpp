// tamsel's page re-encoder on hostile pages: the input picks the codings, the bit order, the page
// width and the piece size, then gives the coded data. Whatever the re-encoder writes must read
// again to the same number of lines and code again to the same bytes.
#include "input.h"
#include "tamsel/tests/pages.h"

// Room for what the largest input can give: a line repeated at every EOL it holds.
constexpr size_t kOutBytes = 256 << 10;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t pick = in.u8();
    int32_t from = (pick & 0x0F) % 3, to = (pick >> 4 & 3) % 3, bit_order = pick >> 6 & 1, align = pick >> 7;
    int width = in.u16() % 5000;
    size_t piece = 1 + in.u16() % 4096;
    pages::Bytes page = in.rest();

    static uint8_t sent[tamsel::kSendOutputBytes];
    tamsel::send_reencode(page.data(), static_cast<uint32_t>(page.size()), sent, sizeof sent, width);

    pages::Recoded r = pages::recode(page, {from, false, bit_order != 0}, {to}, width, piece, align != 0, kOutBytes);
    if (!r.ok) return 0;
    pages::Recoded again = pages::recode(r.data, {to}, {to}, width, 4096, align != 0, kOutBytes);
    if (!again.ok || again.lines != r.lines || again.data != r.data) __builtin_trap();
    return 0;
}
