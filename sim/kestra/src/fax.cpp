// The firmware's T.30 procedure between two channels joined by a call, as two fax machines on one
// line would run it: DIS/CSI from the answering side, DCS/TSI and training from the calling side,
// CFR, the pages passed from one host to the other, the post-message exchange (MPS, EOM, EOP with
// MCF or RTN) and DCN. Every frame is reported to both hosts as the board reports it.
#include <algorithm>

#include "board.h"
#include "coding.h"
#include "plat/win32.h"
#include "sim/clock.h"

namespace sim::kestra {
namespace {

// Board commands and interrupts of the fax procedure.
constexpr uint8_t FAX_FMT_PARAMS = 65, ID_STRING = 69, AUTO_XMIT = 80, MAN_XMIT = 81, ABORT = 82, END_OF_PAGE = 83,
                  AUTO_RECEIVE = 84, MAN_RECEIVE = 85, RECV_FMT = 86, XMIT_FMT = 87, HANG_UP = 48;
constexpr uint8_t IDISCN = 14, IFXSTAT = 33, ICNFIRM = 35, FSK_RECV = 37, FSK_XMIT = 38, PAGE_COMPLETE = 42;
// Frames.
constexpr uint8_t CSI = 0x40, TSI = 0x43, DIS = 0x80, DCS = 0x83, CFR = 0x84, FTT = 0x44, MCF = 0x8C, RTN = 0x4C,
                  EOP = 0x2F, MPS = 0x4F, EOM = 0x8F, DCN = 0xFB;
// Hang-up codes the firmware reports.
constexpr uint8_t kNormalXmit = 0, kNormalRcv = 75, kTrainFail = 27, kDcnInPhaseB = 76, kRtnDcn = 45, kNoLoop = 3;
constexpr int kTrainingAttempts = 3;
constexpr uint32_t kDisconnectMs = 100;

using Frame = std::vector<uint8_t>;

// T.30 bit n of a FIF (bit 1 is the low bit of the first byte).
void set_bit(Frame& fif, int n) {
    size_t byte = static_cast<size_t>(n - 1) / 8;
    if (fif.size() <= byte) fif.resize(byte + 1, 0);
    fif[byte] |= static_cast<uint8_t>(1 << ((n - 1) % 8));
}

Frame frame(uint8_t fcf, bool final, const Frame& fif = {}) {
    // Sized once: growing a three-byte list trips a false array-bounds warning in optimised builds.
    Frame f(3 + fif.size() + 2, 0);  // address, control, FCF, FIF, the two FCS bytes
    f[0] = 0xFF;
    f[1] = static_cast<uint8_t>(final ? 0x13 : 0x03);
    f[2] = fcf;
    std::copy(fif.begin(), fif.end(), f.begin() + 3);
    return f;
}

Frame identifier(const FaxLink& link, uint8_t fcf) {
    Frame id(20, ' ');
    if (link.id_given) std::copy(link.id.begin(), link.id.end(), id.begin());
    return frame(fcf, false, id);
}

// What the answering side can do: receive T.4 at 9,600 bit/s, fine, two-dimensional, T.6 with
// error correction, and the higher resolutions.
Frame dis_fif() {
    Frame f;
    for (int n : {10, 11, 12, 15, 16, 24, 27, 31, 32, 40, 41, 42, 43, 45}) set_bit(f, n);
    return f;
}

// The calling side's choice: 9,600 bit/s, its resolution and width.
Frame dcs_fif(const FaxLink& tx) {
    Frame f;
    for (int n : {10, 11}) set_bit(f, n);
    if (tx.resolution == 1) set_bit(f, 15);
    if (tx.width == 1) set_bit(f, 17);
    if (tx.width == 2) set_bit(f, 18);
    if (tx.resolution >= 2 && tx.resolution <= 4) {
        for (int n : {24, 32, 40}) set_bit(f, n);
        set_bit(f, 39 + tx.resolution);
    }
    return f;
}

bool t4_or_t6(int format) { return format < 20 && format != 8 && format != 9; }

uint8_t reverse(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | ((b >> i) & 1) << (7 - i));
    return r;
}

// Pels a line of the transmitter's page: the width code at 8 pels/mm, scaled for 300 and 400 dpi.
int line_pels(const FaxLink& tx) {
    int pels = tx.width == 1 ? 2048 : tx.width == 2 ? 2432 : 1728;
    return tx.resolution == 3 ? pels * 3 / 2 : tx.resolution == 4 ? pels * 2 : pels;
}

int page_lines(const FaxLink& tx) {
    if (tx.tx_format == 9)  // PCX: Ymax in the header
        return tx.page.size() >= 12 ? (tx.page[10] | tx.page[11] << 8) + 1 : 0;
    if (!t4_or_t6(tx.tx_format)) return 0;
    int lines = coded_lines(tx.page, tx.tx_format, line_pels(tx));
    return lines < 0 ? 0 : lines;
}

// The receiving host asked for another coding than the page travels in: the board re-codes it.
bool recoded(const FaxLink& tx, const FaxLink& rx) {
    return t4_or_t6(tx.tx_format) && t4_or_t6(rx.rx_format) && coding_of(tx.tx_format) != coding_of(rx.rx_format);
}

// Hands the host the events that stood before its next page data.
void release_events(Board::State& s, Board::Channel& ch) {
    auto& q = ch.fax.to_host;
    while (!q.empty() && q.front().event) {
        s.queue_event(ch, q.front().code, q.front().data, q.front().bytes);
        q.pop_front();
    }
}

}  // namespace

void Board::State::drain_to_host(Channel& ch, TransferRequest* r) {
    release_events(*this, ch);
    auto& q = ch.fax.to_host;
    int taken = 0;
    // Every event the host has not fetched yet came before the data: the data waits for them.
    if (!q.empty() && ch.queue.empty()) {
        auto& data = q.front().bytes;
        taken = static_cast<int>(std::min<size_t>(data.size(), static_cast<size_t>(r->count)));
        std::copy_n(data.begin(), taken, const_cast<uint8_t*>(r->data));
        data.erase(data.begin(), data.begin() + taken);
        if (data.empty()) q.pop_front();
    }
    release_events(*this, ch);
    r->count = taken;
    r->pending = q.empty() ? 0 : static_cast<int32_t>(q.front().bytes.size());
    history(ch, 13, static_cast<uint16_t>(taken), 0);
}

namespace {

// The events of a call as both hosts see them: the transmitter's at once, the receiver's behind the
// page data its host has not drained yet.
class Call {
public:
    Call(Board::State& s, Board::Channel& tx, Board::Channel& rx) : s_(s), tx_(tx), rx_(rx) {}

    void to_tx(uint8_t code, uint8_t data, const Frame& bytes = {}) { s_.queue_event(tx_, code, data, bytes); }
    void to_rx(uint8_t code, uint8_t data, const Frame& bytes = {}) {
        auto& q = rx_.fax.to_host;
        if (q.empty())
            s_.queue_event(rx_, code, data, bytes);
        else
            q.push_back(HostItem{true, code, data, bytes});
    }
    // A frame one side sends and the other receives.
    void from_tx(const Frame& f) {
        to_tx(FSK_XMIT, static_cast<uint8_t>(f.size()), f);
        to_rx(FSK_RECV, static_cast<uint8_t>(f.size()), f);
    }
    void from_rx(const Frame& f) {
        to_rx(FSK_XMIT, static_cast<uint8_t>(f.size()), f);
        to_tx(FSK_RECV, static_cast<uint8_t>(f.size()), f);
    }

    void phase_b() {
        from_rx(identifier(rx_.fax, CSI));
        from_rx(frame(DIS, true, dis_fif()));
        train();
    }

    // DCS and training until the receiver confirms, or three failures end the call.
    void train() {
        for (int attempt = 1;; ++attempt) {
            from_tx(identifier(tx_.fax, TSI));
            from_tx(frame(DCS, true, dcs_fif(tx_.fax)));
            if (rx_.fax.refuse_training <= 0) break;
            --rx_.fax.refuse_training;
            from_rx(frame(FTT, true));
            if (attempt == kTrainingAttempts) {
                from_tx(frame(DCN, true));
                end(kTrainFail, kDcnInPhaseB);
                return;
            }
        }
        from_rx(frame(CFR, true));
        tx_.fax.in_page = rx_.fax.in_page = true;
        to_tx(IFXSTAT, 4);
        to_rx(IFXSTAT, 4);
    }

    void page_data(const std::vector<uint8_t>& bytes) {
        if (recoded(tx_.fax, rx_.fax)) return;  // the page goes to the host whole, at its end
        bool flip = t4_or_t6(tx_.fax.tx_format) && t4_or_t6(rx_.fax.rx_format) &&
                    ((tx_.fax.tx_format ^ rx_.fax.rx_format) & 1);
        std::vector<uint8_t> out = bytes;
        if (flip)
            for (auto& b : out) b = reverse(b);
        auto& q = rx_.fax.to_host;
        if (!q.empty() && !q.back().event)
            q.back().bytes.insert(q.back().bytes.end(), out.begin(), out.end());
        else
            q.push_back(HostItem{false, 0, 0, out});
        s_.poke();
    }

    // The end of a page: flags 0 last page, 1 another page, 3 another page with new parameters.
    void end_of_page(int flags) {
        FaxLink& t = tx_.fax;
        int lines = page_lines(t);
        if (recoded(t, rx_.fax)) {
            Coded page = recode(t.page, t.tx_format, rx_.fax.rx_format, line_pels(t));
            rx_.fax.to_host.push_back(HostItem{false, 0, 0, page});
        }
        t.page.clear();
        int page = ++t.pages;
        Frame report = {0, static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines), 0};
        to_tx(PAGE_COMPLETE, 4, report);
        to_rx(PAGE_COMPLETE, 4, report);
        uint8_t post = flags == 0 ? EOP : flags == 3 ? EOM : MPS;
        from_tx(frame(post, true));
        to_rx(ICNFIRM, post);
        uint8_t answer = rx_.fax.rtn_pages.count(page) ? RTN : MCF;
        from_rx(frame(answer, true));
        to_tx(ICNFIRM, answer);
        t.resolution = t.next_resolution;
        if (post == EOP) {
            to_rx(FSK_RECV, 5, frame(DCN, true));
            to_rx(IDISCN, kNormalRcv);
            // The transmitter's DCN and disconnect a moment later, once its host has flushed.
            for (uint8_t code : {FSK_XMIT, IDISCN}) {
                Frame dcn = frame(DCN, true);
                s_.queue_later(tx_.desc.unit, kDisconnectMs, code,
                               code == IDISCN ? (answer == RTN ? kRtnDcn : kNormalXmit) : static_cast<uint8_t>(dcn.size()),
                               code == IDISCN ? Frame{} : dcn);
            }
            finish();
        } else if (post == EOM) {
            from_rx(frame(DIS, true, dis_fif()));
            train();
        } else if (answer == RTN) {
            train();
        }
    }

    // The line is gone: both hosts hear of it after what they were already given.
    void end(uint8_t tx_code, uint8_t rx_code) {
        to_tx(IDISCN, tx_code);
        to_rx(IDISCN, rx_code);
        finish();
    }

private:
    void finish() {
        for (Board::Channel* c : {&tx_, &rx_}) {
            c->fax.armed = FaxLink::kNone;
            c->fax.in_page = false;
            c->off_hook = false;
            c->peer = -1;
        }
    }

    Board::State& s_;
    Board::Channel& tx_;
    Board::Channel& rx_;
};

}  // namespace

void Board::State::fax_transmit(Channel& ch) {
    FaxLink& t = ch.fax;
    Channel* rx = ch.peer >= 0 ? channel(ch.peer) : nullptr;
    if (!t.in_page || t.armed != FaxLink::kTransmitter || !rx || ch.pipe.empty()) return;
    std::vector<uint8_t> bytes(ch.pipe.begin(), ch.pipe.end());
    ch.pipe.clear();
    Call call(*this, ch, *rx);
    if (t.drop_after >= 0 && t.sent_bytes + bytes.size() > static_cast<size_t>(t.drop_after)) {
        bytes.resize(static_cast<size_t>(t.drop_after) - t.sent_bytes);
        t.sent_bytes += bytes.size();
        call.page_data(bytes);
        call.end(kNoLoop, kNoLoop);
        return;
    }
    t.sent_bytes += bytes.size();
    t.page.insert(t.page.end(), bytes.begin(), bytes.end());
    call.page_data(bytes);
}

bool Board::State::fax_command(Channel& ch, const Command& cmd) {
    FaxLink& f = ch.fax;
    const auto& d = cmd.data;
    switch (cmd.code) {
    case ID_STRING:
        if (cmd.arg == 20 && d.size() == 20) {
            std::copy(d.begin(), d.end(), f.id.begin());
            f.id_given = true;
        }
        return true;
    case FAX_FMT_PARAMS: {
        if (cmd.arg & 0x40) return true;  // the line compression of the T.30 parameters
        int res = cmd.arg & 0x3F;
        f.next_resolution = res;
        if (!f.in_page) f.resolution = res;
        if (d.size() >= 2) f.width = d[1];
        return true;
    }
    case XMIT_FMT:
        if (!d.empty() && !(d[0] == 11 && d.size() == 4)) f.tx_format = d[0];  // not a run of blank lines
        return true;
    case RECV_FMT:
        if (!d.empty()) f.rx_format = d[0];
        return true;
    case AUTO_XMIT:
    case MAN_XMIT:
    case AUTO_RECEIVE:
    case MAN_RECEIVE: {
        bool transmit = cmd.code == AUTO_XMIT || cmd.code == MAN_XMIT;
        if (!(cmd.arg & (transmit ? 1 : 2))) return true;
        f.armed = transmit ? FaxLink::kTransmitter : FaxLink::kReceiver;
        f.pages = 0;
        f.sent_bytes = 0;
        f.page.clear();
        Channel* peer = ch.peer >= 0 ? channel(ch.peer) : nullptr;
        if (peer && peer->peer == ch.desc.unit && peer->fax.armed != FaxLink::kNone && peer->fax.armed != f.armed) {
            Channel& tx = transmit ? ch : *peer;
            Channel& rx = transmit ? *peer : ch;
            Call(*this, tx, rx).phase_b();
        }
        return true;
    }
    case END_OF_PAGE: {
        Channel* rx = ch.peer >= 0 ? channel(ch.peer) : nullptr;
        if (f.armed == FaxLink::kTransmitter && f.in_page && rx) {
            drain_pipe(ch);
            Call(*this, ch, *rx).end_of_page(cmd.arg & 7);
        }
        return true;
    }
    case ABORT: {
        Channel* peer = ch.peer >= 0 ? channel(ch.peer) : nullptr;
        if (f.armed != FaxLink::kNone && peer) {
            bool transmit = f.armed == FaxLink::kTransmitter;
            Call call(*this, transmit ? ch : *peer, transmit ? *peer : ch);
            call.end(2, 2);  // HNG_ABORT on both sides
        }
        return true;
    }
    case HANG_UP:
        f.armed = FaxLink::kNone;
        f.in_page = false;
        return false;  // the call itself ends as any call does
    default: return false;
    }
}

void Board::fax_refuse_training(int unit, int times) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (Channel* ch = state_->channel(unit)) ch->fax.refuse_training = times;
}

void Board::fax_answer_rtn(int unit, int page) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (Channel* ch = state_->channel(unit)) ch->fax.rtn_pages.insert(page);
}

void Board::fax_drop_line(int unit, long bytes) {
    std::lock_guard lock(plat::win32::machine_lock());
    if (Channel* ch = state_->channel(unit)) ch->fax.drop_after = bytes;
}

}  // namespace sim::kestra
