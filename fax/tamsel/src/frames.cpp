// The board's T.30 frames during a transfer: multi-page signals and page completions count the
// pages, and the DCS of the session gives the call its rate.
#include "tamsel/src/tamsel.h"

namespace tamsel {
namespace {

constexpr uint8_t kFrameReceived = 37, kFrameSent = 38, kPageComplete = 42;
constexpr int kDcsRate = 1;  // Data_Signalling_Rate among the line's DCS values
constexpr DWORD kDcsRates[10] = {2400, 4800, 7200, 9600, 7200, 9600, 12000, 14400, 12000, 14400};

// FCF bytes as the board hands them over, with or without the final-frame bit.
bool is(uint8_t fcf, uint8_t code) { return (fcf & 0xFE) == code; }

// MPS, or PPS and EOR carrying MPS.
bool multi_page(const uint8_t* frame, uint8_t length) {
    if (length < 3) return false;
    if (is(frame[2], 0x4E)) return true;
    return (is(frame[2], 0xBE) || is(frame[2], 0xCE)) && length >= 4 && is(frame[3], 0x4E);
}

}  // namespace

void frame_event(VellLine* channel, int32_t, uint8_t code, uint8_t length, char* data) {
    if (!channel || channel->unit < 0 || channel->unit >= kUnits) return;
    TspLine* line = provider().line_table[channel->unit];
    if (!line) return;
    const auto* frame = reinterpret_cast<const uint8_t*>(data);
    if (code == kFrameReceived || code == kFrameSent) {
        if (!frame) length = 0;
        lock(line);
        if (multi_page(frame, length))
            line->pending_mps = code;
        else if (line->pending_mps == code)
            line->pending_mps = 0;
        if (length >= 3 && is(frame[2], 0x82)) {
            uint8_t index = channel->Dcs[kDcsRate];
            if (index < 10 && static_cast<int32_t>(kDcsRates[index]) != line->rate) {
                line->rate = static_cast<int32_t>(kDcsRates[index]);
                if (line->event_proc)
                    line->event_proc(line->htLine, line->htCall, LINE_CALLINFO, LINECALLINFOSTATE_RATE, 0, 0);
            }
        }
        unlock(line);
    } else if (code == kPageComplete) {
        lock(line);
        bool counted = line->pending_mps != 0;
        if (counted) {
            line->pending_mps = 0;
            ++line->call_status.pages;
            publish(line);
        }
        unlock(line);
        if (counted && line->event_proc) line->event_proc(line->htLine, line->htCall, LINE_CALLDEVSPECIFIC, 3, 0, 0);
    }
}

}  // namespace tamsel
