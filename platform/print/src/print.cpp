// The printing stand-in: device contexts of the chosen printer, documents drawn through cairo into PDF
// kept in memory, fonts by family, height and weight.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "plat/print.h"

// DeleteObject refuses a font that is still selected, because a device context keeps a bare
// pointer to it. height goes to cairo unchanged as the font size.
struct _HFONT_ {
    std::string family;
    double height;
    bool bold;
};

struct _HDC_ {
    std::string device;
    HFONT font;            // the selected font; the context's own until one is selected
    // SelectObject hands out this member's address as the previous object, and takes it back
    // although it is not in g_fonts. The context must stay where it was allocated, since font may
    // point in here.
    _HFONT_ own{"Sans", 12, false};
    ABORTPROC abort = nullptr;
    cairo_surface_t* measure_surface = nullptr;
    cairo_t* measure = nullptr;  // extents are known before a document starts
    cairo_surface_t* pdf_surface = nullptr;
    cairo_t* page = nullptr;
    // cairo appends to pdf through its address for as long as pdf_surface exists, so the surface
    // has to go before the string does.
    std::string pdf, name;
    int pages = 0;
    bool in_page = false;
};

namespace plat::print {
namespace {

// Recursive because EndPage calls the abort procedure with the lock held, and that procedure may
// call printing functions on the same thread.
std::recursive_mutex g_lock;
std::deque<DialogAnswer> g_answers;
size_t g_dialogs = 0;
DWORD g_extended = 0;
bool g_fail_abort_proc = false;
std::vector<Document> g_documents;
// Membership here is what makes a handle valid: live compares the pointer without following it, so
// a deleted context can be recognised.
std::set<HDC> g_dcs;
std::set<HFONT> g_fonts;
std::vector<std::string> g_errors;

// The font caches cairo and fontconfig keep for the process are let go when it ends.
struct FontCaches {
    // cairo goes first: its font caches hold fontconfig objects that have to be released before
    // FcFini.
    ~FontCaches() {
        cairo_debug_reset_static_data();
        FcFini();
    }
} g_font_caches;

// Returns the handle when it is open, otherwise records a report naming the caller and returns
// null. A null handle is reported too, as it is never in g_dcs.
HDC live(HDC dc, const char* who) {
    if (g_dcs.count(dc)) return dc;
    g_errors.push_back(std::string(who) + " on a device context that is not open");
    return nullptr;
}

// Each Latin-1 byte is its own code point, so bytes from 0x80 up become two UTF-8 bytes. For 0xAE
// the lead is 0xC0 | 2 = 0xC2 and the tail 0x80 | 0x2E = 0xAE. The text need not be terminated;
// count alone bounds it.
std::string utf8(LPCSTR text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Both the measuring context and the page get their font through here, which keeps extents and
// drawing in agreement.
void use_font(cairo_t* cr, const _HFONT_& f) {
    cairo_select_font_face(cr, f.family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           f.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, f.height);
    // Unhinted metrics: the extents measured are the ones the page is drawn with.
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, o);
    // cairo_set_font_options took a copy, so the options are released here.
    cairo_font_options_destroy(o);
}

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Can be called with no document open, and twice in a row. The font, abort procedure and measuring
// context stay, so StartDocA can begin another job on the same context. Destroying an unfinished
// surface may still write to dc->pdf.
void drop_document(HDC dc) {
    if (dc->page) cairo_destroy(dc->page);
    if (dc->pdf_surface) cairo_surface_destroy(dc->pdf_surface);
    dc->page = nullptr;
    dc->pdf_surface = nullptr;
    dc->in_page = false;
}

// Leaves g_dcs alone: DeleteDC erases the handle first, and reset clears the whole set after its
// loop.
void free_dc(HDC dc) {
    drop_document(dc);
    cairo_destroy(dc->measure);
    cairo_surface_destroy(dc->measure_surface);
    delete dc;
}

HDC make_dc(const std::string& device) {
    auto* dc = new _HDC_;
    dc->device = device;
    dc->font = &dc->own;
    // One pixel is enough, as this surface only serves to ask cairo for extents and is not drawn
    // on.
    dc->measure_surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    dc->measure = cairo_create(dc->measure_surface);
    use_font(dc->measure, *dc->font);
    g_dcs.insert(dc);
    return dc;
}

// The printer's names as a DEVNAMES block: driver, device and port, each terminated.
HGLOBAL dev_names(const Printer& p) {
    size_t header = sizeof(DEVNAMES);
    // The 3 is for the terminators. "pdrv", "Laser 5" and "LPT1:" after the 8-byte header land at
    // offsets 8, 13 and 21, 27 bytes in all. GHND zeroes the block, so wDefault stays 0.
    size_t bytes = header + p.driver.size() + p.device.size() + p.port.size() + 3;
    HGLOBAL h = GlobalAlloc(GHND, bytes);
    if (!h) return nullptr;
    auto* base = static_cast<char*>(GlobalLock(h));
    auto* names = reinterpret_cast<DEVNAMES*>(base);
    size_t at = header;
    auto put = [&](const std::string& s, WORD& offset) {
        offset = static_cast<WORD>(at);
        std::memcpy(base + at, s.c_str(), s.size() + 1);
        at += s.size() + 1;
    };
    put(p.driver, names->wDriverOffset);
    put(p.device, names->wDeviceOffset);
    put(p.port, names->wOutputOffset);
    GlobalUnlock(h);
    return h;
}

}  // namespace

// Documents still open are dropped without being recorded, and handles the caller kept are no
// longer valid afterwards.
void reset() {
    std::lock_guard lock(g_lock);
    for (HDC dc : g_dcs) free_dc(dc);
    g_dcs.clear();
    for (HFONT f : g_fonts) delete f;
    g_fonts.clear();
    g_answers.clear();
    g_dialogs = 0;
    g_extended = 0;
    g_fail_abort_proc = false;
    g_documents.clear();
    g_errors.clear();
}

DialogAnswer choose(Printer printer) { return {DialogAnswer::choose, std::move(printer), 0}; }
DialogAnswer cancel() { return {DialogAnswer::cancel, {}, 0}; }
DialogAnswer fail(DWORD error) { return {DialogAnswer::fail, {}, error}; }

void answer_print_dialogs(std::vector<DialogAnswer> answers) {
    std::lock_guard lock(g_lock);
    // Replaces answers left over from an earlier call instead of adding to them.
    g_answers.assign(answers.begin(), answers.end());
}

size_t print_dialogs_shown() {
    std::lock_guard lock(g_lock);
    return g_dialogs;
}

void fail_set_abort_proc() {
    std::lock_guard lock(g_lock);
    g_fail_abort_proc = true;
}

std::vector<Document> documents() {
    std::lock_guard lock(g_lock);
    return g_documents;
}

// Goes through a temporary file that pdftotext reads and whose output comes back over a pipe. No
// lock is taken, since no shared state is touched. A short write skips the tool and gives empty
// text, and the file is removed either way.
std::string pdf_text(const std::string& pdf) {
    char name[] = "/tmp/plat_print_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    bool written = write(fd, pdf.data(), pdf.size()) == static_cast<ssize_t>(pdf.size());
    close(fd);
    std::string out;
    if (written) {
        std::string command = std::string("pdftotext -layout ") + name + " - 2>/dev/null";
        if (FILE* p = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
            pclose(p);
        }
    }
    unlink(name);
    return out;
}

size_t open_dcs() {
    std::lock_guard lock(g_lock);
    return g_dcs.size();
}

std::vector<std::string> errors() {
    std::lock_guard lock(g_lock);
    return g_errors;
}

void clear_errors() {
    std::lock_guard lock(g_lock);
    g_errors.clear();
}

}  // namespace plat::print

using namespace plat::print;

extern "C" {

BOOL WINAPI PrintDlgA(LPPRINTDLGA d) {
    std::lock_guard lock(g_lock);
    // A block that is refused here neither counts as a dialog shown nor uses up an answer.
    if (!d || d->lStructSize < sizeof(PRINTDLGA)) {
        g_extended = CDERR_INITIALIZATION;
        return FALSE;
    }
    ++g_dialogs;
    DialogAnswer a = cancel();
    if (!g_answers.empty()) {
        a = g_answers.front();
        g_answers.pop_front();
    }
    g_extended = a.what == DialogAnswer::fail ? a.error : 0;
    // On a cancel or a failure the caller's block is left as it was, including hDC and hDevNames.
    if (a.what != DialogAnswer::choose) return FALSE;
    HGLOBAL names = dev_names(a.printer);
    if (!names) {
        g_extended = CDERR_MEMALLOCFAILURE;
        return FALSE;
    }
    // The old block is freed only once the new one exists, so running out of memory leaves the
    // caller's names intact.
    if (d->hDevNames) GlobalFree(d->hDevNames);
    d->hDevNames = names;
    d->hDC = (d->Flags & PD_RETURNDC) ? make_dc(a.printer.device) : nullptr;
    return TRUE;
}

DWORD WINAPI CommDlgExtendedError(VOID) {
    std::lock_guard lock(g_lock);
    return g_extended;
}

// The handle is checked before the injected fault, so a call on a closed context does not use the
// fault up. The procedure stays set for later documents on this context.
int WINAPI SetAbortProc(HDC dc, ABORTPROC proc) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "SetAbortProc")) return SP_ERROR;
    if (g_fail_abort_proc) {
        g_fail_abort_proc = false;
        return SP_ERROR;
    }
    dc->abort = proc;
    return 1;
}

int WINAPI StartDocA(HDC dc, const DOCINFOA* doc) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "StartDocA") || !doc || doc->cbSize < static_cast<int>(sizeof(DOCINFOA))) return SP_ERROR;
    if (dc->pdf_surface) {
        g_errors.push_back("StartDocA while a document is open");
        return SP_ERROR;
    }
    dc->pdf.clear();
    dc->name = doc->lpszDocName ? doc->lpszDocName : "";
    dc->pages = 0;
    // From here cairo streams the PDF into dc->pdf through collect; the string was cleared above
    // so nothing of the previous job remains.
    dc->pdf_surface = cairo_pdf_surface_create_for_stream(collect, &dc->pdf, 612, 792);
    cairo_pdf_surface_set_metadata(dc->pdf_surface, CAIRO_PDF_METADATA_TITLE, dc->name.c_str());
    cairo_pdf_surface_set_metadata(dc->pdf_surface, CAIRO_PDF_METADATA_CREATE_DATE, kCreationDate);
    cairo_pdf_surface_set_metadata(dc->pdf_surface, CAIRO_PDF_METADATA_MOD_DATE, kCreationDate);
    dc->page = cairo_create(dc->pdf_surface);
    // The id is one more than the documents finished so far: 3 after two. A dropped job is not
    // counted, so the next one gets the same id again.
    return static_cast<int>(g_documents.size()) + 1;
}

int WINAPI StartPage(HDC dc) {
    std::lock_guard lock(g_lock);
    // A closed context leaves two reports, one from live and the one below.
    if (!live(dc, "StartPage") || !dc->page || dc->in_page) {
        g_errors.push_back("StartPage outside a document or inside a page");
        return SP_ERROR;
    }
    dc->in_page = true;
    return 1;
}

int WINAPI EndPage(HDC dc) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "EndPage") || !dc->in_page) {
        g_errors.push_back("EndPage without a page");
        return SP_ERROR;
    }
    cairo_show_page(dc->page);
    // The page is closed and counted before the abort procedure runs, so a stop finds no page
    // open. The dropped document never reaches g_documents, but the context can start another.
    dc->in_page = false;
    ++dc->pages;
    // The spooler asks the abort procedure whether to go on after every page.
    if (dc->abort && !dc->abort(dc, 0)) {
        drop_document(dc);
        return SP_APPABORT;
    }
    return 1;
}

int WINAPI EndDoc(HDC dc) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "EndDoc") || !dc->page || dc->in_page) {
        g_errors.push_back("EndDoc without a document or inside a page");
        return SP_ERROR;
    }
    // Finishing makes cairo write the rest of the PDF into dc->pdf, so it has to come before the
    // copy into g_documents.
    cairo_surface_finish(dc->pdf_surface);
    g_documents.push_back({dc->name, dc->device, dc->pages, dc->pdf});
    drop_document(dc);
    return 1;
}

// Also succeeds when no document is open, and may be called in the middle of a page.
int WINAPI AbortDoc(HDC dc) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "AbortDoc")) return SP_ERROR;
    drop_document(dc);
    return 1;
}

BOOL WINAPI DeleteDC(HDC dc) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "DeleteDC")) return FALSE;
    // An open document is reported, yet the context is still freed and the call succeeds.
    if (dc->page) g_errors.push_back("DeleteDC with a document open");
    g_dcs.erase(dc);
    free_dc(dc);
    return TRUE;
}

BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "TextOutA") || !text || count < 0) return FALSE;
    if (!dc->in_page) {
        g_errors.push_back("TextOutA outside a page");
        return FALSE;
    }
    // SelectObject only updates the measuring context, so the page picks up the selected font at
    // each draw.
    use_font(dc->page, *dc->font);
    cairo_font_extents_t fe;
    cairo_font_extents(dc->page, &fe);
    // cairo places text by its baseline while y is the top, hence the ascent: with an ascent of
    // 11, y 72 draws at 83.
    cairo_move_to(dc->page, x, y + fe.ascent);
    cairo_show_text(dc->page, utf8(text, count).c_str());
    return TRUE;
}

BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "GetTextExtentPoint32A") || !text || count < 0 || !size) return FALSE;
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(dc->measure, utf8(text, count).c_str(), &te);
    cairo_font_extents(dc->measure, &fe);
    // The advance, unlike the ink width, includes trailing spaces. The height comes from the font,
    // so it is the same for any text.
    size->cx = std::lround(te.x_advance);
    size->cy = std::lround(fe.height);
    return TRUE;
}

BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA m) {
    std::lock_guard lock(g_lock);
    if (!live(dc, "GetTextMetricsA") || !m) return FALSE;
    cairo_font_extents_t fe;
    cairo_font_extents(dc->measure, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(dc->measure, "x", &te);
    m->tmHeight = std::lround(fe.height);
    m->tmAscent = std::lround(fe.ascent);
    m->tmDescent = std::lround(fe.descent);
    m->tmInternalLeading = 0;
    m->tmExternalLeading = 0;
    // The advance of "x" stands in for the average width.
    m->tmAveCharWidth = std::lround(te.x_advance);
    m->tmMaxCharWidth = std::lround(fe.max_x_advance);
    return TRUE;
}

HFONT WINAPI CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                         LPCSTR face) {
    std::lock_guard lock(g_lock);
    // A negative height asks for the character height, which is what cairo's size is.
    double h = height ? std::abs(height) : 12;
    auto* f = new _HFONT_{face && *face ? face : "Sans", h, weight >= FW_BOLD};
    g_fonts.insert(f);
    return f;
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    std::lock_guard lock(g_lock);
    auto* f = static_cast<HFONT>(object);
    // Anything but a created font or this context's own one gives null and leaves the selection
    // unchanged; only a closed context is reported.
    if (!live(dc, "SelectObject") || (f != &dc->own && !g_fonts.count(f))) return nullptr;
    HFONT old = dc->font;
    dc->font = f;
    use_font(dc->measure, *f);
    return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    std::lock_guard lock(g_lock);
    auto* f = static_cast<HFONT>(object);
    // A context's own font is not in g_fonts, so it ends here with FALSE and no report.
    if (!g_fonts.count(f)) return FALSE;
    for (HDC dc : g_dcs)
        if (dc->font == f) {
            g_errors.push_back("DeleteObject of a font still selected");
            return FALSE;
        }
    g_fonts.erase(f);
    delete f;
    return TRUE;
}

}  // extern "C"
