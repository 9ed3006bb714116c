extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cmath>
#include <cstring>
#include <memory>

#include "mpeg/stream.h"

namespace mpeg {

namespace {

// The deleter gets its pointer by value, while the libav free functions want its address so they
// can null it. They null this local copy; unique_ptr looks after its own.
struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// Unlike the three above, the parser's close call takes the pointer itself.
struct ParserFree {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
using Context = std::unique_ptr<AVCodecContext, ContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;

// Goes row by row because a libav frame's rows lie `stride` bytes apart, which may exceed the
// width, while a Plane's rows are packed.
void copy_plane(const Plane& from, uint8_t* to, int stride) {
    for (int y = 0; y < from.height; ++y) std::memcpy(to + size_t(y) * stride, &from.pixels[size_t(y) * from.width], size_t(from.width));
}

// The destination's own size sets how much is read, so `to` must already have the picture's
// dimensions, as Picture::make gives it in collect().
void take_plane(Plane& to, const uint8_t* from, int stride) {
    for (int y = 0; y < to.height; ++y) std::memcpy(&to.pixels[size_t(y) * to.width], from + size_t(y) * stride, size_t(to.width));
}

// Every packet the encoder has ready, appended to the stream.
void drain(AVCodecContext* c, AVPacket* p, std::vector<uint8_t>& out) {
    // Any nonzero result ends the loop: a call for more input, the end of the stream and an error
    // look the same to the caller.
    while (avcodec_receive_packet(c, p) == 0) {
        out.insert(out.end(), p->data, p->data + p->size);
        av_packet_unref(p);
    }
}

// Every picture the decoder has ready, appended in display order.
void collect(AVCodecContext* c, AVFrame* f, std::vector<Picture>& out) {
    while (avcodec_receive_frame(c, f) == 0) {
        // Picture::make allocates half-size chroma planes, so a picture in another layout, such as
        // 4:2:2, is dropped without an error.
        if (f->format == AV_PIX_FMT_YUV420P) {
            Picture p = Picture::make(f->width, f->height);
            for (int i = 0; i < 3; ++i) take_plane(p.plane(i), f->data[i], f->linesize[i]);
            out.push_back(std::move(p));
        }
        av_frame_unref(f);
    }
}

}  // namespace

// Encodes the clip at a fixed quantiser into one elementary stream. The first picture sets the
// size; a later one that differs discards everything encoded so far and returns an empty vector,
// as do the other failures checked here.
std::vector<uint8_t> encode_clip(const std::vector<Picture>& pictures, const EncodeOptions& o) {
    std::vector<uint8_t> stream;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec || pictures.empty()) return stream;
    const int w = pictures[0].y.width, h = pictures[0].y.height;
    Context c(avcodec_alloc_context3(codec));
    if (!c) return stream;
    c->width = w;
    c->height = h;
    c->time_base = {1, 25};
    c->framerate = {25, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = o.gop;
    c->max_b_frames = o.b_pictures;
    c->thread_count = 1;  // one thread: the same clip every run
    c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    if (o.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    // Quality is given in lambda units: FF_QP2LAMBDA is 118, so a quantiser of 4 becomes 472. It
    // takes effect through the QSCALE flag above, and each frame repeats it.
    c->global_quality = FF_QP2LAMBDA * o.quantiser;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return {};
    Frame f(av_frame_alloc());
    Packet p(av_packet_alloc());
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 0) < 0) return {};
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& pic = pictures[i];
        // The encoder may still hold a reference to the previous picture's buffer, for instance
        // while B pictures wait for a later one. Making the frame writable gives it a fresh buffer
        // in that case, so the copy below can't overwrite a waiting picture.
        if (pic.y.width != w || pic.y.height != h || av_frame_make_writable(f.get()) < 0) return {};
        for (int k = 0; k < 3; ++k) copy_plane(pic.plane(k), f->data[k], f->linesize[k]);
        f->pts = int64_t(i);
        f->quality = c->global_quality;
        if (avcodec_send_frame(c.get(), f.get()) < 0) return {};
        drain(c.get(), p.get(), stream);
    }
    // A null frame marks the end of input. Pictures held back for reordering come out only after
    // it, so without this step the clip would lose its tail.
    avcodec_send_frame(c.get(), nullptr);
    drain(c.get(), p.get(), stream);
    const uint8_t sequence_end[] = {0, 0, 1, 0xB7};
    stream.insert(stream.end(), std::begin(sequence_end), std::end(sequence_end));
    return stream;
}

// The parser cuts the bytes into coded pictures, the decoder takes them one at a time, and
// collect() gathers what is ready. A packet the decoder refuses is passed over and decoding goes
// on with the next.
std::vector<Picture> decode_stream(std::span<const uint8_t> stream) {
    std::vector<Picture> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) return out;
    Context c(avcodec_alloc_context3(codec));
    std::unique_ptr<AVCodecParserContext, ParserFree> parser(av_parser_init(AV_CODEC_ID_MPEG2VIDEO));
    if (!c || !parser) return out;
    c->thread_count = 1;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return out;
    Frame f(av_frame_alloc());
    Packet p(av_packet_alloc());
    // The parser wants its input padded; a copy with the padding keeps the caller's bytes untouched.
    std::vector<uint8_t> padded(stream.begin(), stream.end());
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* data = padded.data();
    // Counts the stream's own bytes only, so the padding is never parsed as data.
    int left = int(stream.size());
    for (bool flushing = false;;) {
        uint8_t* packet = nullptr;
        int packet_size = 0;
        const int used = av_parser_parse2(parser.get(), c.get(), &packet, &packet_size, data, left, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0) break;
        data += used;
        left -= used;
        if (packet_size) {
            p->data = packet;
            p->size = packet_size;
            if (avcodec_send_packet(c.get(), p.get()) == 0) collect(c.get(), f.get(), out);
        }
        // With the input used up the parser is asked again until it has handed out what it holds.
        if (flushing && packet_size == 0) break;
        // Set after the exit test, so at least one call with no input follows the last byte. That
        // call tells the parser the input has ended and yields the final picture; the next one
        // returns nothing and ends the loop.
        flushing = left == 0;
    }
    // Drains the pictures the decoder still holds for display order.
    avcodec_send_packet(c.get(), nullptr);
    collect(c.get(), f.get(), out);
    return out;
}

struct PictureDecoder::State {
    Context context;
    Frame frame{av_frame_alloc()};
    Packet packet{av_packet_alloc()};
};

PictureDecoder::PictureDecoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) return;
    Context c(avcodec_alloc_context3(codec));
    if (!c) return;
    c->thread_count = 1;
    // Every picture out as soon as it is decoded, not held back for display order.
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return;
    // Created only once the decoder is open, so a null state_ marks every failure above and send()
    // can test for it.
    state_ = std::make_unique<State>();
    state_->context = std::move(c);
}

// Defined here because unique_ptr needs the complete State to destroy it.
PictureDecoder::~PictureDecoder() = default;

// No parser runs here, so `coded` has to be a whole coded unit already. True means the decoder
// accepted it, not that a picture came out. References stay in the context from call to call, so
// order matters.
bool PictureDecoder::send(std::span<const uint8_t> coded, std::vector<Picture>& out) {
    if (!state_ || !state_->frame || !state_->packet || coded.empty()) return false;
    std::vector<uint8_t> padded(coded.begin(), coded.end());
    padded.resize(coded.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    AVPacket* p = state_->packet.get();
    // The packet borrows `padded`, which lives only for this call; the next call sets the pointer
    // anew before using it.
    p->data = padded.data();
    p->size = int(coded.size());
    if (avcodec_send_packet(state_->context.get(), p) != 0) return false;
    collect(state_->context.get(), state_->frame.get(), out);
    return true;
}

// Succeeds when exactly one picture comes out; none or several give nullopt, though the decoder
// has consumed the data by then.
std::optional<Picture> PictureDecoder::decode(std::span<const uint8_t> coded) {
    std::vector<Picture> out;
    if (!send(coded, out) || out.size() != 1) return std::nullopt;
    return std::move(out[0]);
}

// A first field completes no frame, so success means accepted input with no output. The second
// field then goes to decode(), which returns the whole frame.
bool PictureDecoder::decode_first_field(std::span<const uint8_t> coded) {
    std::vector<Picture> out;
    return send(coded, out) && out.empty();
}

double luma_psnr(const Picture& a, const Picture& b) {
    double sq = 0;
    const size_t n = a.y.pixels.size();
    if (n == 0 || n != b.y.pixels.size()) return 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a.y.pixels[i]) - double(b.y.pixels[i]);
        sq += d * d;
    }
    // Identical pictures would divide by zero below, so they get a fixed high score. A mean
    // squared error of 1 gives about 48.1 dB.
    if (sq == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sq / double(n)));
}

}  // namespace mpeg
