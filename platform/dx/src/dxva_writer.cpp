/*
 * Builds an ordered list of typed decode buffers. Each builder method funnels into add, which
 * copies the caller's bytes into a new entry at the back of buffers_ and returns the writer, so
 * calls can be chained. Entries keep the order of the calls and are not merged, so adding one type
 * twice leaves two entries. The caller's data may go away once the call returns.
 */
#include <cstring>

#include "plat/dx_video.h"

namespace plat::dx {

DxvaWriter& DxvaWriter::add(DWORD type, const void* bytes, size_t size, DWORD first_mb, DWORD num_mbs) {
    DxvaBuffer b;
    b.type = type;
    b.data.resize(size);
    // An empty vector may hand out a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (size) std::memcpy(b.data.data(), bytes, size);
    b.first_mb = first_mb;
    b.num_mbs = num_mbs;
    buffers_.push_back(std::move(b));
    return *this;
}

DxvaWriter& DxvaWriter::picture(const DXVA_PictureParameters& p) { return add(DXVA_PICTURE_DECODE_BUFFER, &p, sizeof p); }

DxvaWriter& DxvaWriter::qmatrix(const DXVA_QmatrixData& q) {
    return add(DXVA_INVERSE_QUANTIZATION_MATRIX_BUFFER, &q, sizeof q);
}

DxvaWriter& DxvaWriter::slices(const std::vector<DXVA_SliceInfo>& s) {
    return add(DXVA_SLICE_CONTROL_BUFFER, s.data(), s.size() * sizeof(DXVA_SliceInfo));
}

DxvaWriter& DxvaWriter::bitstream(const std::vector<uint8_t>& bytes) {
    return add(DXVA_BITSTREAM_DATA_BUFFER, bytes.data(), bytes.size());
}

DxvaWriter& DxvaWriter::palette(const std::array<DXVA_AYUVsample2, 16>& entries) {
    return add(DXVA_AYUV_BUFFER, entries.data(), sizeof entries);
}

DxvaWriter& DxvaWriter::highlight(const DXVA_Highlight& h) { return add(DXVA_HIGHLIGHT_BUFFER, &h, sizeof h); }

DXVA_BlendCombination blend_over_picture(DWORD width, DWORD height) {
    DXVA_BlendCombination b{};
    // The source is in sixteenths of a pixel, the destination in whole pixels: a width of 720
    // gives 11520 here and 720 below.
    b.PictureSourceRect16thPel = {0, 0, LONG(width) * 16, LONG(height) * 16};
    b.PictureDestinationRect = {0, 0, LONG(width), LONG(height)};
    b.GraphicSourceRect = {0, 0, 720, 480};
    b.GraphicDestinationRect = b.PictureDestinationRect;
    b.bBlendOn = 1;
    return b;
}

DxvaWriter& DxvaWriter::blend(const DXVA_BlendCombination& b) {
    return add(DXVA_ALPHA_BLEND_COMBINATION_BUFFER, &b, sizeof b);
}

DxvaWriter& DxvaWriter::bitmap(DWORD type, const std::vector<uint8_t>& bytes, DWORD width, DWORD height, DWORD stride) {
    add(type, bytes.data(), bytes.size());
    // add has just pushed the entry, so back() is this bitmap's.
    buffers_.back().width = width;
    buffers_.back().height = height;
    buffers_.back().stride = stride;
    return *this;
}

DxvaWriter& DxvaWriter::control_commands(const std::vector<uint8_t>& bytes) {
    return add(DXVA_DCCMD_SURFACE_BUFFER, bytes.data(), bytes.size());
}

}  // namespace plat::dx
