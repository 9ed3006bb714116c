// The registration wizard's sequencer and its pages' procedures.
#include <algorithm>
#include <cstring>

#include "nestal/src/wizard.h"

namespace nestal::wizard {
namespace {

// Runs the registration wizard as a chain of modal dialogs. Each page's procedure loads its
// controls from the shared Data object, stores the answers there and ends its dialog with a result
// code, from which run_registration_wizard picks the next page. Data outlives the dialogs, so
// going back, or running the wizard again, finds the stored answers. Back and Next store a page's
// answers before it closes, and Next stays disabled on the form pages until the required controls
// are filled.
void set_text(Text& field, const char* text) {
    std::strncpy(field.data(), text, field.size() - 1);
    field.back() = '\0';
}

Data make_data() {
    Data d;
    auto c = countries();
    auto us = std::find_if(c.begin(), c.end(), [](const char* name) { return std::strcmp(name, "United States") == 0; });
    // The position found is the combo box index as well, 101 for the present list. The lookup
    // result is dereferenced below, so the name must exist in countries().
    d.country.index = static_cast<int>(us - c.begin());
    set_text(d.country.text, *us);
    return d;
}

// A control's text into its field, never more than the field holds.
void read_text(HWND page, int id, Text& field) { GetDlgItemTextA(page, id, field.data(), static_cast<int>(field.size())); }

void show_text(HWND page, int id, const Text& field) {
    // The limit leaves one byte of the field for the terminating null, so what the user can type
    // is not cut when it is read back.
    SendDlgItemMessageA(page, id, EM_LIMITTEXT, kField - 1, 0);
    SetDlgItemTextA(page, id, field.data());
}

bool filled(HWND page, int id) {
    // Starts zeroed, so a control that yields no text counts as empty. A single space counts as
    // filled.
    Text t{};
    read_text(page, id, t);
    return t[0] != '\0';
}

void fill_list(HWND page, int id, std::span<const char* const> entries, const Choice& chosen) {
    // CB_ADDSTRING keeps the array's order only in a box without the sort style, and the stored
    // indexes rely on that order.
    for (const char* e : entries) SendDlgItemMessageA(page, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    SendDlgItemMessageA(page, id, CB_SETCURSEL, static_cast<WPARAM>(chosen.index), 0);
}

void read_choice(HWND page, int id, Choice& chosen) {
    LRESULT at = SendDlgItemMessageA(page, id, CB_GETCURSEL, 0, 0);
    // No selection, CB_ERR, is stored as 0: the prompt in lists that have one, the first country
    // in the country list.
    chosen.index = at == CB_ERR ? 0 : static_cast<int>(at);
    read_text(page, id, chosen.text);
}

// Pages open where the last one was left, except the very first.
void place(HWND page) {
    // Called while a page handles WM_INITDIALOG, before it is shown, so the move needs no repaint.
    // The flag lives in Data and is cleared once, so a second run of the wizard opens where the
    // last saved page stood.
    Data& d = data();
    if (d.first_page_unshown) {
        d.first_page_unshown = false;
        return;
    }
    const RECT& r = d.place;
    MoveWindow(page, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
}

// Leaves the page with `result`, remembering where it was when the user moves on.
INT_PTR leave(HWND page, INT_PTR result) {
    // The rectangle is taken before the dialog is ended. Cancelling or finishing leaves the
    // earlier position in place.
    if (result == kGoBack || result == kGoNext || result == kNextWithAction) GetWindowRect(page, &data().place);
    EndDialog(page, result);
    return TRUE;
}

// What every page but the first answers to the common buttons; false for another control.
bool common_button(HWND page, WORD id, INT_PTR back, INT_PTR next) {
    if (id == kBack) return leave(page, back);
    if (id == kNext) return leave(page, next);
    if (id == IDCANCEL) return leave(page, kCancelled);
    return false;
}

INT_PTR CALLBACK method_page(HWND page, UINT message, WPARAM wparam, LPARAM) {
    Data& d = data();
    if (message == WM_INITDIALOG) {
        place(page);
        // Any method other than fax or online selects "not now", and the forward button then reads
        // "Finish" because that choice ends the wizard.
        int radio = d.method == kMethodFax ? kByFax : d.method == kMethodOnline ? kOnline : kNotNow;
        CheckDlgButton(page, radio, BST_CHECKED);
        if (radio == kNotNow) SetDlgItemTextA(page, kNext, "Finish");
        SendMessageA(page, DM_SETDEFID, kNext, 0);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
    switch (LOWORD(wparam)) {
    case kByFax:
    case kOnline: SetDlgItemTextA(page, kNext, "Next >>"); return TRUE;
    case kNotNow: SetDlgItemTextA(page, kNext, "Finish"); return TRUE;
    case IDCANCEL: return leave(page, kEnd);
    case kNext:
        if (IsDlgButtonChecked(page, kNotNow)) {
            d.method = kMethodNotNow;
            return leave(page, kEnd);
        }
        if (IsDlgButtonChecked(page, kOnline)) {
            d.method = kMethodOnline;
            // The wizard ends only if the document's address could be read. Otherwise
            // open_document has told the user and the page stays open, so another method can be
            // chosen.
            return open_document(page, "WEB", 200) ? leave(page, kEnd) : TRUE;
        }
        // Fax is what remains once the other two radio buttons are ruled out, and the only choice
        // that leads on to the contact page.
        d.method = kMethodFax;
        return leave(page, kGoNext);
    default: return TRUE;
    }
}

// The contact page's required edits; the relationship must be chosen too, the country always is.
const int kContactRequired[] = {kFirstName, kLastName, kAddress1, kCity, kState, kZip};

bool contact_complete(HWND page) {
    // The index must be above 0, which refuses both the prompt at 0 and CB_ERR, -1. The second
    // address line is optional and is not tested.
    return std::all_of(std::begin(kContactRequired), std::end(kContactRequired), [&](int id) { return filled(page, id); }) &&
           SendDlgItemMessageA(page, kRelationship, CB_GETCURSEL, 0, 0) > 0;
}

void store_contact(HWND page) {
    Data& d = data();
    read_text(page, kFirstName, d.first_name);
    read_text(page, kLastName, d.last_name);
    read_text(page, kAddress1, d.address1);
    read_text(page, kAddress2, d.address2);
    read_text(page, kCity, d.city);
    read_text(page, kState, d.state);
    read_text(page, kZip, d.zip);
    read_choice(page, kRelationship, d.relationship);
    read_choice(page, kCountry, d.country);
}

INT_PTR CALLBACK contact_page(HWND page, UINT message, WPARAM wparam, LPARAM) {
    Data& d = data();
    if (message == WM_INITDIALOG) {
        place(page);
        fill_list(page, kRelationship, relationships(), d.relationship);
        fill_list(page, kCountry, countries(), d.country);
        const std::pair<int, const Text*> edits[] = {{kFirstName, &d.first_name}, {kLastName, &d.last_name},
                                                     {kAddress1, &d.address1},    {kAddress2, &d.address2},
                                                     {kCity, &d.city},            {kState, &d.state},
                                                     {kZip, &d.zip}};
        for (auto [id, text] : edits) show_text(page, id, *text);
        EnableWindow(GetDlgItem(page, kNext), contact_complete(page));
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    WORD id = LOWORD(wparam), code = HIWORD(wparam);
    // The country is saved as soon as it changes, so it survives a cancel; the other answers here
    // are saved only by Back and Next.
    if (code == CBN_SELCHANGE && id == kCountry) read_choice(page, kCountry, d.country);
    if (code == BN_CLICKED) {
        // Back stores too, without any completeness test, so a half-filled page comes back as it
        // was left. This must come before common_button, which ends the dialog.
        if (id == kBack || id == kNext) store_contact(page);
        common_button(page, id, kGoBack, kGoNext);
        return TRUE;
    }
    // Reached by every notification except a click, so each keystroke or new selection updates the
    // Next button.
    EnableWindow(GetDlgItem(page, kNext), contact_complete(page));
    return TRUE;
}

// The survey's lists, each required; "Other" in the industry or the fax software list enables a text
// edit of its own.
struct SurveyList {
    int id;
    Choice Data::*choice;
    std::span<const char* const> (*entries)();
};
// Filling, checking and storing all loop over this table, so a new required list needs a row here,
// a member in Data and a control on the page.
const SurveyList kSurveyLists[] = {
    {kHeard, &Data::heard, hearings},     {kIndustry, &Data::industry, industries},
    {kSoftware, &Data::software, fax_software}, {kUsers, &Data::users, fax_users},
    {kBoard, &Data::board, boards},
};

bool survey_complete(HWND page) {
    return std::all_of(std::begin(kSurveyLists), std::end(kSurveyLists),
                       [&](const SurveyList& l) { return SendDlgItemMessageA(page, l.id, CB_GETCURSEL, 0, 0) > 0; });
}

void enable_other_edits(HWND page) {
    // The comparison is by position, so the constant must follow the place of "Other, please
    // specify" in its list. Choosing another entry disables the edit but leaves its text.
    EnableWindow(GetDlgItem(page, kIndustryText),
                 SendDlgItemMessageA(page, kIndustry, CB_GETCURSEL, 0, 0) == kIndustryOther);
    EnableWindow(GetDlgItem(page, kSoftwareText),
                 SendDlgItemMessageA(page, kSoftware, CB_GETCURSEL, 0, 0) == kSoftwareOther);
}

INT_PTR CALLBACK survey_page(HWND page, UINT message, WPARAM wparam, LPARAM) {
    Data& d = data();
    if (message == WM_INITDIALOG) {
        place(page);
        for (const SurveyList& l : kSurveyLists) fill_list(page, l.id, l.entries(), d.*l.choice);
        show_text(page, kIndustryText, d.industry_text);
        show_text(page, kSoftwareText, d.software_text);
        enable_other_edits(page);
        EnableWindow(GetDlgItem(page, kNext), survey_complete(page));
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    WORD id = LOWORD(wparam), code = HIWORD(wparam);
    // These two texts are saved while they are typed, unlike the lists, which wait for Back or
    // Next. Neither is needed for survey_complete.
    if (code == EN_CHANGE && id == kIndustryText) read_text(page, id, d.industry_text);
    if (code == EN_CHANGE && id == kSoftwareText) read_text(page, id, d.software_text);
    if (code == CBN_SELCHANGE) {
        enable_other_edits(page);
        EnableWindow(GetDlgItem(page, kNext), survey_complete(page));
    }
    if (code == BN_CLICKED) {
        if (id == kBack || id == kNext)
            for (const SurveyList& l : kSurveyLists) read_choice(page, l.id, d.*l.choice);
        common_button(page, id, kGoBack, kGoNext);
    }
    return TRUE;
}

// Pairs each control with its member of Data. Every row is required for Next, so an optional field
// cannot simply be added here.
const std::pair<int, Text Data::*> kCompanyFields[] = {
    {kCompany, &Data::company}, {kEmail, &Data::email},       {kPhoneArea, &Data::phone_area}, {kPhone, &Data::phone},
    {kFaxArea, &Data::fax_area}, {kFax, &Data::fax}, {kSerial, &Data::serial},
};

INT_PTR CALLBACK company_page(HWND page, UINT message, WPARAM wparam, LPARAM) {
    Data& d = data();
    auto complete = [&] {
        return std::all_of(std::begin(kCompanyFields), std::end(kCompanyFields),
                           [&](const auto& f) { return filled(page, f.first); });
    };
    if (message == WM_INITDIALOG) {
        place(page);
        for (auto [id, field] : kCompanyFields) show_text(page, id, d.*field);
        EnableWindow(GetDlgItem(page, kNext), complete());
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    WORD id = LOWORD(wparam), code = HIWORD(wparam);
    if (code == EN_CHANGE) EnableWindow(GetDlgItem(page, kNext), complete());
    if (code == BN_CLICKED) {
        if (id == kBack || id == kNext)
            for (auto [control, field] : kCompanyFields) read_text(page, control, d.*field);
        // The result asks for an action, but the sequencer acts only at index 4. From this page,
        // index 3, it simply moves to the next one.
        common_button(page, id, kGoBack, kNextWithAction);
    }
    return TRUE;
}

INT_PTR CALLBACK address_book_page(HWND page, UINT message, WPARAM wparam, LPARAM) {
    Data& d = data();
    if (message == WM_INITDIALOG) {
        place(page);
        CheckDlgButton(page, kAddToAddressBook, d.add_to_address_book ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
    // Read on any click, Back and Cancel included, so the choice is up to date before the line
    // below picks the result from it.
    d.add_to_address_book = IsDlgButtonChecked(page, kAddToAddressBook) == BST_CHECKED;
    common_button(page, LOWORD(wparam), kGoBack, d.add_to_address_book ? kNextWithAction : kGoNext);
    return TRUE;
}

// The send and finish pages: texts and the three buttons. The forward button's result comes with
// the page (next on the send page, which prints first; the end on the last page).
INT_PTR CALLBACK closing_page(HWND page, UINT message, WPARAM wparam, LPARAM init) {
    if (message == WM_INITDIALOG) {
        // Only WM_INITDIALOG carries the init value, so it is kept in the dialog's own storage for
        // the clicks that follow.
        SetWindowLongPtrA(page, DWLP_USER, init);
        place(page);
        return TRUE;
    }
    if (message != WM_COMMAND || HIWORD(wparam) != BN_CLICKED) return FALSE;
    INT_PTR forward = GetWindowLongPtrA(page, DWLP_USER);
    // On the send page the form is printed while the dialog is still open to serve as its window.
    // The finish page has kEnd as its forward result and skips this.
    if (LOWORD(wparam) == kNext && forward == kGoNext) print_form(page);
    common_button(page, LOWORD(wparam), kGoBack, forward);
    return TRUE;
}

struct Page {
    WORD dialog;
    DLGPROC procedure;
    LPARAM init;
};
// Row order is the order of the wizard. The sequencer names the address book page by its index, 4,
// so a row inserted before it means changing that number as well.
const Page kPages[] = {
    {kMethodDialog, method_page, 0},           {kContactDialog, contact_page, 0}, {kSurveyDialog, survey_page, 0},
    {kCompanyDialog, company_page, 0},         {kAddressBookDialog, address_book_page, 0},
    {kSendDialog, closing_page, kGoNext},      {kFinishDialog, closing_page, kEnd},
};
// Seven rows make this 6, the upper bound for every forward step.
constexpr int kLastPage = static_cast<int>(std::size(kPages)) - 1;

}  // namespace

Data& data() {
    // Built on the first call and kept while the module is loaded. The pages hold references to
    // this one object.
    static Data d = make_data();
    return d;
}

}  // namespace nestal::wizard

namespace nestal {

int run_registration_wizard() {
    using namespace wizard;
    int index = 0;
    for (;;) {
        // Blocks until the page calls EndDialog, and that call's result comes back here. By fax,
        // the index runs from 0 to 6 when every page is passed with Next.
        INT_PTR result = DialogBoxParamA(instance(), MAKEINTRESOURCEA(kPages[index].dialog), nullptr,
                                         kPages[index].procedure, kPages[index].init);
        switch (result) {
        // The clamp keeps the index within the table; Back on page 0 would stay there.
        case kGoBack: index = std::max(index - 1, 0); break;
        case kGoNext: index = std::min(index + 1, kLastPage); break;
        case kNextWithAction:
            // Only the address book page, with its box checked, opens the contact document. The
            // wizard moves on whether or not that worked.
            if (index == 4) open_document(nullptr, "CONTACT", 400);
            index = std::min(index + 1, kLastPage);
            break;
        default: return 0;  // cancelled, ended, or the page could not be shown
        }
    }
}

}  // namespace nestal

// Lets a caller outside the console start the same wizard. The sequencer returns 0 however it
// ends, so the result does not tell a cancel from a finish.
NESTAL_API DWORD WINAPI DllRegistration(VOID) { return static_cast<DWORD>(nestal::run_registration_wizard()); }
