// Block transfers to the board: firmware and font downloads through the driver's pipe.
#include <cerrno>
#include <cstdio>

#include "kestra/src/kestra.h"

using namespace kestra;

namespace {

// Sends firmware and font data to the board in blocks, then closes the transfer with an end
// command and a wait for the board's completion event. The file entry points read blocks through
// send_file and pass them to their data entry points, which call block_transfer with data to queue
// bytes and without data to finish. Between those calls the transfer lives in
// line->Play_rec_state, so the blocks of one download must go to the same line in order and be
// followed by the empty call.
constexpr int kXferStartPending = 0x100;
constexpr int kXferStartSent = 0x200;
constexpr int kXferTaken = 0x400;
constexpr int kDownloadBlock = 1024;
constexpr int kFontBlock = 128;
constexpr int kEndArgument = 128;

// Closes the transfer. The low byte of Play_rec_state is the line state saved at the start, so
// 0x605 puts back state 5. Zeroing the word lets the next block_transfer call begin a new
// transfer.
int end_transfer(VellLine* line, VellResult* r, bool down) {
    if (down) _wh_set_res_hangup(line, r);
    line->Line_state = line->Play_rec_state & 0xFF;
    line->Play_rec_state = 0;
    return down ? -1 : 0;
}

// A command the driver refused never reached the board: nothing will take the data or report the end.
int refused(VellLine* line, VellResult* r) {
    set_res_refused(line, r);
    end_transfer(line, r, false);
    return -1;
}

// Hands `fp` to `send` in blocks until the end of the file or a failure; -1 with the result set on a
// read error.
template <typename Send>
int send_file(VellLine* line, FILE* fp, const char* read_error, VellResult* r, Send send) {
    char block[kDownloadBlock];
    // A return of 0 bytes means end of file or a read error, told apart by ferror below. An empty
    // file never reaches send and gives 0.
    while (size_t n = std::fread(block, 1, sizeof block, fp)) {
        if (int rc = send(block, static_cast<int32_t>(n))) return rc;
    }
    if (!std::ferror(fp)) return 0;
    _wh_debug(line, VELL_DBG_ERROR, "%s", read_error);
    set_result(r, WH_STATUS_ERROR, APIERR_FILEIO);
    return -1;
}

}  // namespace

int kestra::block_transfer(VellLine* line, const uint8_t* data, int length, int start_cmd, int start_arg,
                           int end_arg, int completion, uint8_t* reply, VellResult* r, int* done) {
    set_result(r, 0, 0);
    if (!newer_family(line)) {
        set_result(r, WH_STATUS_ERROR, APIERR_BOARDCAPABILITY);
        return -1;
    }
    if (line->Play_rec_state == 0) {
        // The pending flag keeps the word nonzero even if the saved state is 0, which marks a
        // transfer as open. Line_state is then forced to LS_CONNECTED because up() would fail on
        // an idle line.
        line->Play_rec_state = (line->Line_state & 0xFF) | kXferStartPending;
        line->Line_state = LS_CONNECTED;
        _wh_set_direction(line, 1);
    }
    auto up = [&] { return line->Line_state != LS_IDLE && !line_down(line); };
    auto start = [&] {
        line->Play_rec_state = (line->Play_rec_state & ~kXferStartPending) | kXferStartSent;
        return VellLineSendCmd(line, start_cmd, start_arg, 0, nullptr);
    };
    if (data && length > 0) {
        while (length > 0 && up()) {
            WfaxTransferRequest t{};
            t.count = length;
            t.data = data;
            t.self = &t;
            // Before the start command the board isn't taking data, so a waiting fill could block
            // for room; the no-wait form returns and lets the loop send the start.
            bool nowait = line->Play_rec_state & kXferStartPending;
            if (_wh_ioctl(line, nowait ? WFAX_FILL_NOWAIT : WFAX_FILL, &t) != 0) {
                if (errno != EINTR) {
                    _wh_p_e(line, "FILL");
                    break;
                }
                continue;
            }
            // The count is clamped to the bytes offered: with 1024 offered, 300 leaves 724 for the
            // next pass, -5 counts as 0 and 2000 as 1024.
            int taken = t.count < 0 ? 0 : t.count > length ? length : t.count;
            if (taken) line->Play_rec_state |= kXferTaken;
            // The driver is full: the board starts taking data once it has the start command. A
            // driver that took nothing at all is full too, so the loop cannot spin.
            if (!taken && (line->Play_rec_state & kXferStartPending) && start() < 0) return refused(line, r);
            if (t.event_waiting) fetch_pending(line);
            data += taken;
            length -= taken;
        }
        if (!up()) return end_transfer(line, r, true);
        return 0;
    }
    // The end of the transfer.
    if ((line->Play_rec_state & kXferStartPending) && start() < 0) return refused(line, r);
    if (VellLineSendCmdSync(line, start_cmd, end_arg, 0, nullptr) != 0) return refused(line, r);
    _wh_debug(line, VELL_DBG_INFO, "flush");
    // Cleared before the flush, since events fetched there may already include this transfer's
    // completion; an older completion code left here would end the wait below at once.
    line->Last_command = 0;
    while (up()) {
        WfaxTransferRequest t{};
        t.wait = 1;
        t.self = &t;
        if (_wh_ioctl(line, WFAX_FLUSH, &t) != 0) {
            if (errno != EINTR) _wh_p_e(line, "FLUSH");
            if (!up()) break;
            continue;
        }
        if (t.event_waiting) fetch_pending(line);
        if (t.count <= 0) break;
    }
    while (up() && line->Last_command != completion)
        if (VellLineCheckState(line, 1) != 0) break;
    if (!up() || line->Last_command != completion) return end_transfer(line, r, true);
    if (reply) std::memcpy(reply, line->Last_fifo, 128);
    if (done) *done = 1;
    return end_transfer(line, r, false);
}

VELL_API int VellDownloadData(VellLine* line, VellDownloadArgs* a) {
    int done = 0;
    return block_transfer(line, reinterpret_cast<const uint8_t*>(a->data), a->data ? a->length : 0, NCMD_DOWNLOAD,
                          a->kind, kEndArgument, NINT_DLOAD_DONE, a->reply, &a->result, &done);
}

VELL_API int VellDownload(VellLine* line, VellDownloadArgs* a) {
    FILE* fp = wfax_fopen(a->file, "r", 1);
    if (!fp) {
        _wh_debug(line, VELL_DBG_ERROR, "download: file open error");
        set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
        return -1;
    }
    long sent = 0, traced = 0;
    int rc = send_file(line, fp, "Download: file read error", &a->result, [&](char* block, int32_t n) {
        a->data = block;
        a->length = n;
        if (int failed = VellDownloadData(line, a)) return failed;
        sent += n;
        if (sent / 51200 != traced / 51200) {
            _wh_debug(line, VELL_DBG_INFO, "download %ld", sent - sent % 51200);
            traced = sent;
        }
        return 0;
    });
    wfax_fclose(fp);
    if (rc == 0) {
        // Progress is traced when a multiple of 51200 is reached; a file of 120000 bytes traces
        // 51200 and 102400, and its last figure, 120000, here.
        if (traced != sent) _wh_debug(line, VELL_DBG_INFO, "download %ld", sent);
        // The empty call closes the transfer, and for an empty file it also sends the start
        // command first.
        a->data = nullptr;
        a->length = 0;
        rc = VellDownloadData(line, a);
    }
    return rc;
}

VELL_API int VellFaxDownloadFontData(VellLine* line, VellFaxArgs* a) {
    // Type 4 takes no font and type 1 only font 0. That test wins over the range, so font 40 on
    // type 4 reports APIERR_BOARDCAPABILITY and on type 3 APIERR_BADPARAMETER.
    bool refused = line->type == 4 || (line->type == 1 && a->font != 0);
    if (refused || a->font < 0 || a->font > 31) {
        set_result(&a->result, WH_STATUS_ERROR, refused ? APIERR_BOARDCAPABILITY : APIERR_BADPARAMETER);
        line->Reset_status |= 0x400;
        return -1;
    }
    int done = 0;
    uint8_t reply[128];
    const auto* data = reinterpret_cast<const uint8_t*>(a->data);
    int left = a->data ? a->data_len : 0;
    if (left <= 0) {
        int rc = block_transfer(line, nullptr, 0, NCMD_FONT_DOWNLOAD, a->font, kEndArgument, NINT_DLOAD_DONE, reply,
                                &a->result, &done);
        // The bit is set once the board has confirmed the whole font, not per block; font 3 sets
        // 0x8.
        if (rc == 0 && done) line->Font_downloaded |= 1 << a->font;
        return rc;
    }
    // A call with 300 bytes sends 128, 128 and 44.
    for (; left > 0; data += kFontBlock, left -= kFontBlock) {
        int n = left < kFontBlock ? left : kFontBlock;
        if (block_transfer(line, data, n, NCMD_FONT_DOWNLOAD, a->font, kEndArgument, NINT_DLOAD_DONE, reply,
                           &a->result, &done) != 0)
            return -1;
    }
    return 0;
}

VELL_API int VellFaxDownloadFont(VellLine* line, VellFaxArgs* a) {
    FILE* fp = wfax_fopen(a->file, "r", 1);
    if (!fp) {
        _wh_debug(line, VELL_DBG_ERROR, "download_font: file open error");
        line->Reset_status |= 0x200;
        set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEIO);
        return -1;
    }
    long total = 0;
    int rc = send_file(line, fp, "Font download: file read error.", &a->result, [&](char* block, int32_t n) {
        a->data = block;
        a->data_len = n;
        if (int failed = VellFaxDownloadFontData(line, a)) return failed;
        total += n;
        _wh_debug(line, VELL_DBG_INFO, "download_font %ld", total);
        return 0;
    });
    wfax_fclose(fp);
    if (rc == 0) {
        a->data = nullptr;
        a->data_len = 0;
        rc = VellFaxDownloadFontData(line, a);
    }
    return rc;
}
