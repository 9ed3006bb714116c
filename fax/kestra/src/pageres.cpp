// Page results: the board's report at the end of every page, decoded into the line's page counters
// and appended to the page report of a running whole-call operation.
#include "kestra/src/fax.h"

using namespace kestra;

namespace {

VellPageReport* active_report(VellLine* line) {
    return line->config.max_pagelist > 0 ? static_cast<VellPageReport*>(line->Fax_result) : nullptr;
}

int32_t be16(const uint8_t* b) { return b[0] << 8 | b[1]; }

bool negative(uint8_t fcf) {
    switch (fcf & 0xFE) {
    case 0x4C: case 0xCC: case 0x2C: case 0x1C: return true;
    default: return false;
    }
}

}  // namespace

void kestra::note_confirmation(VellLine* line, uint8_t fcf) {
    VellPageReport* report = active_report(line);
    PAGE_RES* page = report ? report->last : nullptr;
    if (!page || page->confirm != 0) return;
    if (page->bad_lines == 0 && negative(fcf)) ++report->bad_pages;
    page->confirm = fcf;
}

void kestra::fax_page_complete(VellLine* line) {
    const uint8_t* r = line->Last_fifo;
    int n = line->Last_data > 128 ? 128 : line->Last_data;
    bool partial = line->Last_command == NINT_CONT_PAGE_COMPL;
    ++line->Page_ct;
    int32_t total = be16(r + 1);
    int32_t bad = n >= 4 ? r[3] : 0;
    int32_t ascii = n >= 6 ? be16(r + 4) : 0;
    int32_t alt = n >= 10 ? be16(r + 8) : 0;
    if (line->Cur_mode == 0) {
        if (line->type == 1 && line->Dcs[DCS_RESOLUTION] == 1) total /= 2;
        if (special_mode(line) || n < 10 || (!(line->Capabilities[8] & 0x02) && line->Cur_rcv_fmt != 9))
            line->last_pg_total = static_cast<uint16_t>(special_mode(line) && total == 0 ? 0xFFFF : total);
        else
            line->last_pg_total = static_cast<uint16_t>(alt);
    }
    line->last_pg_bad = static_cast<uint16_t>(bad);
    _wh_debug(line, VELL_DBG_INTR | VELL_DBG_INFO, "%spage complete ascii bytes %u bad %u total %u status %x",
              partial ? "contin. " : "", static_cast<unsigned>(ascii), static_cast<unsigned>(bad),
              static_cast<unsigned>(total), r[0]);

    VellPageReport* report = active_report(line);
    if (!report) return;
    int32_t partial_pages = 0;
    if (partial) {
        ++line->Cont_page_cnt;
    } else {
        partial_pages = line->Cont_page_cnt;
        line->Cont_page_cnt = 0;
    }
    auto* page = static_cast<PAGE_RES*>(_wh_alloc_func(sizeof(PAGE_RES), line->unit, TAG_PAGE_RES));
    if (!page) {
        _wh_debug(line, VELL_DBG_ERROR, "Out of memory allocating PAGE_RES structure");
        return;
    }
    std::memset(page, 0, sizeof *page);
    page->kind = partial ? NINT_CONT_PAGE_COMPL : NINT_PAGE_COMPLETE;
    page->partial_pages = partial_pages;
    page->ascii_bytes = ascii;
    page->bad_lines = bad;
    page->total_lines = total;
    page->alt_total = alt;
    page->rate = line->Dcs[DCS_RATE];
    page->status = r[0];
    std::memcpy(page->report, r, static_cast<size_t>(n < 10 ? n : 10));
    page->line_param01 = be16(line->Line_param_vals);
    page->line_param23 = be16(line->Line_param_vals + 2);
    page->line_param45 = be16(line->Line_param_vals + 4);
    std::memcpy(page->line_params, line->Line_param_vals, sizeof page->line_params);
    page->cur_mode = line->Cur_mode;
    page->dcs_resolution = line->Dcs[DCS_RESOLUTION];
    page->dcs_width = line->Dcs[DCS_WIDTH];
    page->bft_mode = line->Cur_bft_mode;
    page->eff_page_type = line->cur_eff_page_type;
    if (report->last)
        report->last->next = page;
    else
        report->first = page;
    report->last = page;
    if (++report->pages > line->config.max_pagelist && report->first) {
        PAGE_RES* oldest = report->first;
        report->first = oldest->next;
        if (!report->first) report->last = nullptr;
        _wh_free_func(oldest, line->unit, TAG_PAGE_RES);
    }
    if (bad) ++report->bad_pages;
}
