// The jorvak chip's video port: fields from a test source arrive on the virtual clock; while the
// control register's bit 0 is on, each field's cropped window (of an 8- or 16-bit port) is written
// into the buffer the capture address names (or the autoflip buffers in turn), as YUY2, shrunk by
// the prescaler when it is on (engine 4's only across) and by the skip masks, and every other line
// with interleave; engine 5's field skip drops the odd fields, as control bit 5 does on engines 4
// and 6 (on the others that bit stops the picture: blanking data only). The blanking-interval data
// of a field, its first lines as the source sends them, goes into the one VBI buffer. The status
// register tells the field (bit 31) and latches field starts (bit 2) and lines (bit 1) while a
// signal is there; the counter register counts lines.
#pragma once

#include <cstdint>

#include "sim/bus.h"
#include "sim/capture.h"

namespace sim::jorvak {

class VideoPortModel {
public:
    VideoPortModel(RegisterWindow& regs, RegisterWindow& vram);
    void set_source(VideoSource source);
    // The device decides the capture engine: 7F01 has engine 4, 7F02 engine 6, the others 5.
    void set_device(uint32_t device_id) { device_ = device_id; }
    // A port with no camera on it: no lines, no latches, nothing captured.
    void set_signal(bool on) { signal_ = on; }
    // Every field that has ended by now is delivered.
    void catch_up();
    uint64_t fields_captured() const { return captured_; }
    const VideoSource& source() const { return source_; }

private:
    uint64_t now_field() const;
    uint64_t now_line() const;
    void deliver(uint64_t field);
    void deliver_vbi(uint64_t field, bool wide);

    RegisterWindow& regs_;
    RegisterWindow& vram_;
    VideoSource source_;
    bool signal_ = true;
    uint32_t device_ = 0x7F02;
    uint64_t next_field_ = 0, captured_ = 0;
    uint64_t turn_ = 0;  // fields written since the port started: the autoflip buffer's turn
    uint64_t line_cleared_ = 0, field_cleared_ = 0;  // the line and field counts at the latches' last clear
};

}  // namespace sim::jorvak
