// The receive thread: routing information, the reception into the open TIFF file through the board
// library, and on a line of type 4 the re-encoding of the temporary file into the target file.
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

constexpr int32_t kReceiveT6 = 17;

void set_routing(TspLine* line) {
    WCHAR* r = line->call_status.routing_info;
    const WCHAR* prefix = provider().params.did_prefix;
    size_t n = 0;
    for (; n < 128 && n < kRoutingChars && prefix[n]; ++n) r[n] = prefix[n];
    r[n] = 0;
    publish(line);
    if (line->has_did) {
        append_routing(line, line->did_digits, sizeof line->did_digits);
        publish(line);
    }
}

// The board's pages until the end of the reception; its result.
VellResult receive_pages(const Kestra& k, TspLine* line, const TransferBlock& b) {
    VellFaxArgs fmt{};
    fmt.data_fmt = kReceiveT6;
    k.FaxSetReceiveFmt(line->channel, &fmt);
    VellFaxArgs id{};
    id.local_id = const_cast<char*>(b.local_id);
    k.FaxSetLocalId(line->channel, &id);
    VellFaxArgs begin{};
    if (k.FaxBeginReceive(line->channel, &begin) < 0) return begin.result;
    VellResult failed{};
    if (!remote_and_training(k, line, true, &failed)) return failed;
    for (;;) {
        VellFaxArgs page{};
        page.rcv_tiff = line->tiff;
        int got = k.FaxRcvPageTiff(line->channel, &page);
        if (got > 0) continue;
        if (got < 0) {
            VellFaxArgs end{};
            k.FaxEndReception(line->channel, &end);
            return page.result;
        }
        VellFaxArgs end{};
        k.FaxEndReception(line->channel, &end);
        return end.result;
    }
}

// The temporary file's pages as T.6 pages of the target file; false when any step failed. The
// temporary file stays open in `tiff` for the close request.
bool reencode_received(const Kestra& k, TspLine* line) {
    VellTiffArgs close{};
    close.tiff = line->tiff;
    line->tiff = nullptr;
    if (k.TiffClose(&close) != 0) return false;
    char temp[260];
    if (std::snprintf(temp, sizeof temp, "%s.temp", line->file_path) >= static_cast<int>(sizeof temp)) return false;
    VellTiffArgs in{};
    in.path = temp;
    in.mode = const_cast<char*>("r");
    line->tiff = k.TiffOpen(&in);
    if (!line->tiff) return false;
    VellTiffArgs out{};
    out.path = line->file_path;
    out.mode = const_cast<char*>("w");
    VellTiff* target = k.TiffOpen(&out);
    if (!target) return false;
    bool ok = receive_reencode(k, line->tiff, target, line) == 0;
    VellTiffArgs done{};
    done.tiff = target;
    return k.TiffClose(&done) == 0 && ok;
}

}  // namespace

DWORD WINAPI receive_thread(LPVOID p) {
    auto* block = static_cast<TransferBlock*>(p);
    TspLine* line = block->line;
    const Kestra& k = *kestra();
    begin_transfer(line, set_routing);
    if (line->has_did) tell_provider(line, 3);
    VellResult result = receive_pages(k, line, *block);
    bool succeeded = true;
    if (result.status_class == 0 && line->line_type == 4 && !reencode_received(k, line)) {
        succeeded = false;
        result = {WH_STATUS_ERROR, APIERR_FILEFORMAT};
    }
    end_transfer(block, result, succeeded);
    return 0;
}

}  // namespace tamsel
