// Whole fax calls in one operation: a transmission, a reception, and a poll in which both sides may
// send, with the page results collected into the caller's report.
#include "kestra/src/fax.h"

using namespace kestra;

namespace {

bool ok(const VellFaxArgs* a) { return a->result.status_class == 0 && a->result.code == 0; }

void collect_results(VellLine* line, VellFaxArgs* a) {
    if (line->config.max_pagelist > 0) line->Fax_result = &a->report;
}

bool connected(VellLine* line, VellFaxArgs* a) {
    if (line->Line_state == LS_CONNECTED) return true;
    set_result(&a->result, WH_STATUS_ERROR, APIERR_NOTCONNECTED);
    return false;
}

// Phase B of a turn: the remote's identification into the report, then training.
int remote_and_training(VellLine* line, VellFaxArgs* a) {
    if (VellFaxGetRemoteInfo(line, a) != 0) return -1;
    std::memcpy(a->report.remote_id, a->remote.remote_id, sizeof a->report.remote_id);
    return VellFaxWaitForTraining(line, a);
}

// The pages of a send stream, then the end of the document.
int send_pages(VellLine* line, VellFaxArgs* a) {
    while (ok(a)) {
        int next = VellFaxNextPage(line, a);
        if (next < 0) {
            if (ok(a)) set_result(&a->result, WH_STATUS_ERROR, APIERR_FILEFORMAT);
            return -1;
        }
        if (next == 0) return VellFaxEndOfDocument(line, a);
        if (VellFaxSendPage(line, a) < 0) return -1;
    }
    return -1;
}

}  // namespace

VELL_API int VellFaxSend(VellLine* line, VellFaxArgs* a) {
    collect_results(line, a);
    int rc = -1;
    if (connected(line, a)) {
        if (a->local_id) VellFaxSetLocalId(line, a);
        if (VellFaxBeginSend(line, a) == 0 && (line->overlay_page < 0 || remote_and_training(line, a) == 0))
            rc = send_pages(line, a);
    }
    line->Fax_result = nullptr;
    return ok(a) ? rc : -1;
}

VELL_API int VellFaxReceive(VellLine* line, VellFaxArgs* a) {
    collect_results(line, a);
    int rc = -1;
    if (connected(line, a)) {
        if (a->local_id) VellFaxSetLocalId(line, a);
        if (VellFaxBeginReceive(line, a) == 0 && remote_and_training(line, a) == 0) rc = VellFaxReceivePages(line, a);
    }
    line->Fax_result = nullptr;
    return ok(a) ? rc : -1;
}

VELL_API int VellFaxPoll(VellLine* line, VellFaxArgs* a) {
    if (!connected(line, a)) return -1;
    if (!a->send_stream && !a->rcv_stream) {
        set_result(&a->result, WH_STATUS_ERROR, APIERR_BADPARAMETER);
        return -1;
    }
    if (a->local_id) VellFaxSetLocalId(line, a);
    if (VellFaxBegin(line, a) != 0) return -1;
    bool sending = a->station == 99;
    while (line->Line_state != LS_IDLE && ok(a)) {
        if (remote_and_training(line, a) != 0) break;
        if (line->Line_state != LS_DIRECTION_CHANGE) {
            collect_results(line, a);
            int rc = sending ? send_pages(line, a) : VellFaxReceivePages(line, a);
            if (rc < 0) {
                line->Fax_result = nullptr;
                break;
            }
            if (line->Line_state != LS_DIRECTION_CHANGE) {
                line->Fax_result = nullptr;
                continue;
            }
        }
        sending = !sending;
    }
    line->Fax_result = nullptr;
    return ok(a) ? 0 : -1;
}
