// The page re-encoder next to libtiff's own codecs on the same pages: a T.6 page made one-dimensional
// for sending and a one-dimensional page made T.6 on receipt, at normal and fine resolution. libtiff
// decodes to a bitmap and codes that again; the re-encoder keeps lines as changing elements. Before
// timing, both outputs are decoded by libtiff and compared with the page, pel for pel.
#include <bench/report.h>

#include <string>

#include "tamsel/tests/pages.h"

int main(int argc, char** argv) {
    bench::Table table("page re-encoder next to libtiff, one page per iteration", "re-encoder", "libtiff", "pels");
    struct Case {
        const char* name;
        int32_t from, to;
        int lines;
    } cases[] = {
        {"send T.6 to MH, normal", tamsel::kCodingMMR, tamsel::kCodingMH, 1100},
        {"send T.6 to MH, fine", tamsel::kCodingMMR, tamsel::kCodingMH, 2200},
        {"receive MH to T.6, normal", tamsel::kCodingMH, tamsel::kCodingMMR, 1100},
        {"receive MH to T.6, fine", tamsel::kCodingMH, tamsel::kCodingMMR, 2200},
    };
    static std::vector<pages::Bytes> inputs;
    inputs.reserve(std::size(cases));
    for (const Case& c : cases) {
        pages::Bitmap page = pages::sample_page(1728, c.lines, 21);
        pages::Coding from{c.from}, to{c.to};
        inputs.push_back(pages::encode(page, from));
        const pages::Bytes& in = inputs.back();
        pages::Recoded ours = pages::recode(in, from, to, 1728, tamsel::kSendPieceBytes);
        pages::Bytes peer = pages::encode(pages::decode(in, from, 1728, c.lines), to);
        bool same = ours.ok && pages::decode(ours.data, to, 1728, c.lines) == page &&
                    pages::decode(peer, to, 1728, c.lines) == page;
        table.Add(
            c.name, [&in, from, to] { benchmark::DoNotOptimize(pages::recode(in, from, to, 1728, tamsel::kSendPieceBytes)); },
            [&in, from, to, n = c.lines] { benchmark::DoNotOptimize(pages::encode(pages::decode(in, from, 1728, n), to)); },
            same ? "same" : "differ", same);
    }
    return table.Run(argc, argv);
}
