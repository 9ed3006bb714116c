// The send thread: page header, local identifier, then the TIFF send through the board library,
// or on a line of type 4 the raw-mode job that re-encodes every page for the board.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tamsel/src/reencode.h"
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

constexpr uint32_t kPageBytes = 1048576;
constexpr uint32_t kCodedBytes = 2097152;

// The board's width code of a page: A3 and B4 widths at any resolution, else A4.
int32_t width_code(int32_t width) {
    switch (width) {
    case 2048: case 3072: case 4096: return 1;
    case 2432: case 3648: case 4864: return 2;
    default: return 0;
    }
}

void page_header(const Kestra& k, TspLine* line, const TransferBlock& b) {
    size_t sender = strnlen(b.sender, sizeof b.sender), id = strnlen(b.local_id, sizeof b.local_id);
    if (!b.header || (!sender && !id)) return;
    char text[256];
    std::snprintf(text, sizeof text, "%.*s%s%.*s%s\t\t%%m/%%d/%%y %%H:%%M:%%S   P%%P", static_cast<int>(sender),
                  b.sender, sender ? " " : "", static_cast<int>(id), b.local_id, id ? " " : "");
    VellFaxArgs a{};
    a.hdr_font = 0;
    a.hdr_mode = 2;
    a.hdr_format = text;
    k.FaxHeader(line->channel, &a);
}

VellResult tiff_send(const Kestra& k, TspLine* line) {
    VellFaxArgs begin{};
    begin.send_tiff = line->tiff;
    k.FaxBeginSendTiff(line->channel, &begin);
    if (begin.result.status_class) return begin.result;
    VellResult failed{};
    if (!remote_and_training(k, line, false, &failed)) return failed;
    for (;;) {
        VellFaxArgs next{};
        next.send_tiff = line->tiff;
        if (k.FaxNextPageTiff(line->channel, &next) < 1) {
            if (next.result.status_class) return next.result;
            VellFaxArgs end{};
            k.FaxEndOfDocument(line->channel, &end);
            return end.result;
        }
        VellFaxArgs page{};
        page.send_tiff = line->tiff;
        k.FaxSendPageTiff(line->channel, &page);
        if (page.result.status_class) return page.result;
    }
}

// One piece of a page re-encoded for the board and sent; false when it failed, with its result.
bool send_data(const Kestra& k, TspLine* line, uint8_t* piece, uint32_t length, VellResult* result) {
    if (!length) return true;
    std::unique_ptr<uint8_t[]> coded(new uint8_t[kCodedBytes]());
    if (line->reverse_bits) reverse_bytes(piece, length);
    int32_t n = send_reencode(piece, length, coded.get(), kCodedBytes, line->page_width);
    // A piece that cannot be read is never sent damaged.
    if (n < 0) {
        *result = {WH_STATUS_ERROR, APIERR_FILEFORMAT};
        return false;
    }
    VellFaxArgs a{};
    a.data = reinterpret_cast<char*>(coded.get());
    a.data_len = n;
    a.data_fmt = 0;
    k.FaxSendData(line->channel, &a);
    *result = a.result;
    int32_t c = a.result.status_class;
    return c != WH_STATUS_ERROR && c != WH_STATUS_ERROR_HANGUP && c != WH_STATUS_ALERT;
}

int read_ifd(const Kestra& k, TspLine* line, VellTiffArgs* t) {
    *t = VellTiffArgs{};
    t->tiff = line->tiff;
    t->tag_func = page_tags;
    lock(line);
    int read = k.TiffReadIFD(t);
    unlock(line);
    return read;
}

}  // namespace

VellResult raw_send(const Kestra& k, TspLine* line) {
    std::unique_ptr<uint8_t[]> page(new uint8_t[kPageBytes]);
    VellResult result{};
    VellTiffArgs ifd{};
    int read = read_ifd(k, line, &ifd);
    for (int32_t number = 1; read > 0; ++number) {
        VellFaxArgs start{};
        start.resolution = line->page_resolution;
        start.width = width_code(line->page_width);
        if (number == 1) {
            k.FaxBeginSendRaw(line->channel, &start);
            if (start.result.status_class) return start.result;
            if (!remote_and_training(k, line, false, &result)) return result;
        } else {
            k.FaxNextPageRaw(line->channel, &start);
        }
        for (bool first = true;; first = false) {
            VellTiffArgs image{};
            image.tiff = line->tiff;
            image.buf = reinterpret_cast<char*>(page.get());
            image.len = static_cast<int32_t>(kPageBytes);
            int n = k.TiffReadImage(&image);
            if (n < 0 || n > static_cast<int>(kPageBytes)) return image.result.status_class ? image.result
                                                                                            : VellResult{WH_STATUS_ERROR, APIERR_FILEIO};
            // A page with no data is not sent as an empty one.
            if (n == 0 && first) return {WH_STATUS_ERROR, APIERR_FILEFORMAT};
            if (n == 0) break;
            if (!send_data(k, line, page.get(), static_cast<uint32_t>(n), &result)) return result;
        }
        read = read_ifd(k, line, &ifd);
    }
    // A file whose directories cannot be read does not end as a sent document.
    if (read < 0 || ifd.result.status_class)
        return ifd.result.status_class ? ifd.result : VellResult{WH_STATUS_ERROR, APIERR_FILEFORMAT};
    VellFaxArgs end{};
    k.FaxEndOfDocument(line->channel, &end);
    return end.result;
}

DWORD WINAPI send_thread(LPVOID p) {
    auto* block = static_cast<TransferBlock*>(p);
    TspLine* line = block->line;
    const Kestra& k = *kestra();
    begin_transfer(line, nullptr);
    page_header(k, line, *block);
    VellFaxArgs id{};
    id.local_id = block->local_id;
    k.FaxSetLocalId(line->channel, &id);
    VellResult result = line->line_type == 4 ? raw_send(k, line) : tiff_send(k, line);
    end_transfer(block, result, true);
    return 0;
}

}  // namespace tamsel
