// The wizard's pages as dialog resources: 334 by 221 dialog units, the wizard picture on the left.
#include "nestal/src/wizard.h"

namespace nestal::wizard {
namespace {

// Holds just the style bit set here; captions, borders and modality are not decided in this file.
constexpr DWORD kPage = WS_VISIBLE;
// Without ES_AUTOHSCROLL an edit would refuse typing once its 134 units were full, well short of
// the 255 characters a field can keep.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
// ES_NUMBER refuses typed characters other than digits, so "555-0143" ends up as "5550143". It
// does not check text that a program sets.
constexpr DWORD kNumber = kEdit | ES_NUMBER;
// A drop-down list takes no free text, so what is chosen is an entry of the list and can be kept
// by its index.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_TABSTOP;
// The layout is fitted to this size by hand: fields end at 190 + 134 = 324 of 334, and the buttons
// at 198 + 14 = 212 of 221. A larger coordinate would be clipped.
constexpr SHORT kWidth = 334, kHeight = 221;

// "#132" is the Win32 spelling of resource number 132, which is kPicture in wizard.h. The two must
// change together, because a string cannot refer to the enum.
#define NESTAL_PICTURE {WIN32_CONTROL_STATIC, IDC_STATIC, SS_BITMAP, 7, 7, 80, 180, "#132"}
// Back, forward and cancel along the bottom.
#define NESTAL_BUTTONS(back_style, back, next)                                                      \
    {WIN32_CONTROL_BUTTON, kBack, BS_PUSHBUTTON | WS_TABSTOP | (back_style), 157, 198, 50, 14, back}, \
        {WIN32_CONTROL_BUTTON, kNext, BS_DEFPUSHBUTTON | WS_TABSTOP, 209, 198, 50, 14, next},         \
        {WIN32_CONTROL_BUTTON, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 270, 198, 50, 14, "&Cancel"}
// Label and field take the same y. For y = 12 the label covers 12 to 20 and the field, 12 high and
// raised by 2, covers 10 to 22, so both are centred on 16.
#define NESTAL_LABEL(y, text) {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 95, y, 90, 8, text}
#define NESTAL_FIELD(kind, id, style, y) {kind, id, style, 190, static_cast<SHORT>((y) - 2), 134, 12, ""}

// Item order matters here. WS_GROUP on the first radio button opens the group and the two after it
// join by not having the style, so checking one clears the others. Back is disabled because no
// page comes before this one.
const WIN32_DIALOG_ITEM kMethodItems[] = {
    NESTAL_PICTURE,
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 95, 10, 229, 26,
     "This Wizard will help you to register your Wrenhollow product. Choose the registration method and click Next."},
    {WIN32_CONTROL_BUTTON, kByFax, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 105, 50, 200, 10,
     "Send your registration form by fax"},
    {WIN32_CONTROL_BUTTON, kOnline, BS_AUTORADIOBUTTON, 105, 70, 75, 10, "Register online at "},
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 181, 71, 130, 8, "www.wrenhollow.example"},
    {WIN32_CONTROL_BUTTON, kNotNow, BS_AUTORADIOBUTTON, 105, 90, 200, 10, "I do not want to register now"},
    NESTAL_BUTTONS(WS_DISABLED, "< &Back", "&Next >>"),
};

// Tab moves through the controls in array order, so each field stands where the user should reach
// it. The (*) is label text only; the rule that Next waits for these entries has to be kept by the
// page's code.
const WIN32_DIALOG_ITEM kContactItems[] = {
    NESTAL_PICTURE,
    NESTAL_LABEL(12, "First Name (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kFirstName, kEdit, 12),
    NESTAL_LABEL(28, "Last Name (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kLastName, kEdit, 28),
    NESTAL_LABEL(44, "Relation with Wrenhollow (*)"),
    NESTAL_FIELD(WIN32_CONTROL_COMBOBOX, kRelationship, kList, 44),
    NESTAL_LABEL(60, "Address #1 (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kAddress1, kEdit, 60),
    NESTAL_LABEL(76, "Address #2"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kAddress2, kEdit, 76),
    NESTAL_LABEL(92, "City (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kCity, kEdit, 92),
    NESTAL_LABEL(108, "State or Province (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kState, kEdit, 108),
    NESTAL_LABEL(124, "Zip/Postal Code (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kZip, kEdit, 124),
    NESTAL_LABEL(140, "Country (*)"),
    NESTAL_FIELD(WIN32_CONTROL_COMBOBOX, kCountry, kList, 140),
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 95, 170, 229, 8, "(*) Indicates required fields"},
    NESTAL_BUTTONS(0, "<< &Back", "&Next >>"),
};

// Both "Please specify" edits start disabled, since they matter only while their list stands on
// its "Other" entry, kIndustryOther or kSoftwareOther. The page's code has to enable them, also
// when a kept choice is shown again.
const WIN32_DIALOG_ITEM kSurveyItems[] = {
    NESTAL_PICTURE,
    NESTAL_LABEL(12, "How did you hear of us? (*)"),
    NESTAL_FIELD(WIN32_CONTROL_COMBOBOX, kHeard, kList, 12),
    NESTAL_LABEL(32, "Industry (*)"),
    NESTAL_FIELD(WIN32_CONTROL_COMBOBOX, kIndustry, kList, 32),
    NESTAL_LABEL(48, "Please specify"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kIndustryText, kEdit | WS_DISABLED, 48),
    NESTAL_LABEL(68, "Fax software (*)"),
    NESTAL_FIELD(WIN32_CONTROL_COMBOBOX, kSoftware, kList, 68),
    NESTAL_LABEL(84, "Please specify"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kSoftwareText, kEdit | WS_DISABLED, 84),
    NESTAL_LABEL(104, "Number of fax users (*)"),
    NESTAL_FIELD(WIN32_CONTROL_COMBOBOX, kUsers, kList, 104),
    NESTAL_LABEL(124, "Board purchased (*)"),
    NESTAL_FIELD(WIN32_CONTROL_COMBOBOX, kBoard, kList, 124),
    NESTAL_BUTTONS(0, "<< &Back", "&Next >>"),
};

// Area codes and numbers take digits only, while the serial number uses the plain edit style
// because it can hold letters and a dash, as in "SX200-00417".
const WIN32_DIALOG_ITEM kCompanyItems[] = {
    NESTAL_PICTURE,
    NESTAL_LABEL(12, "Company Name (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kCompany, kEdit, 12),
    NESTAL_LABEL(30, "E-mail Address (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kEmail, kEdit, 30),
    NESTAL_LABEL(48, "Phone Area Code (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kPhoneArea, kNumber, 48),
    NESTAL_LABEL(66, "Phone Number (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kPhone, kNumber, 66),
    NESTAL_LABEL(84, "Fax Area Code (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kFaxArea, kNumber, 84),
    NESTAL_LABEL(102, "Fax Number (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kFax, kNumber, 102),
    NESTAL_LABEL(120, "Board Serial Number (*)"),
    NESTAL_FIELD(WIN32_CONTROL_EDIT, kSerial, kEdit, 120),
    NESTAL_BUTTONS(0, "<< &Back", "&Next >>"),
};

// The box toggles itself when clicked. A dialog resource cannot state that a box starts checked,
// so that has to come from Data::add_to_address_book at run time.
const WIN32_DIALOG_ITEM kAddressBookItems[] = {
    NESTAL_PICTURE,
    {WIN32_CONTROL_BUTTON, kAddToAddressBook, BS_AUTOCHECKBOX | WS_TABSTOP, 105, 60, 215, 10,
     "Add Wrenhollow Technology information to my address book"},
    NESTAL_BUTTONS(0, "<< &Back", "&Next >>"),
};

// "&Send" is still the control kNext. Code that handles the button must tell by the page, not by
// the control's number, that printing is wanted.
const WIN32_DIALOG_ITEM kSendItems[] = {
    NESTAL_PICTURE,
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 95, 20, 229, 18,
     "In order to send your registration data, press send and select the Shared Fax printer."},
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 95, 50, 229, 26,
     "When asked for the recipient, choose Wrenhollow Technology from your address book or type the "
     "registration fax number +1 555 0100 200."},
    NESTAL_BUTTONS(0, "<< &Back", "&Send"),
};

// Back is disabled here, so once the form has been dealt with the user cannot step back from this
// page and send it again.
const WIN32_DIALOG_ITEM kFinishItems[] = {
    NESTAL_PICTURE,
    {WIN32_CONTROL_STATIC, IDC_STATIC, SS_LEFT, 95, 20, 229, 34,
     "Thank you for registering your Wrenhollow product. Registered users receive higher priority in software "
     "updates, technical support and other customer service issues."},
    NESTAL_BUTTONS(WS_DISABLED, "< &Back", "&Finish"),
};

#undef NESTAL_PICTURE
#undef NESTAL_BUTTONS
#undef NESTAL_LABEL
#undef NESTAL_FIELD

// N is deduced from the array, so the item count follows when a control is added or removed. The
// result refers to the array without copying it, so the items need static lifetime, as the arrays
// above have.
template <size_t N>
constexpr WIN32_DIALOG page(const char* title, const WIN32_DIALOG_ITEM (&items)[N]) {
    return {kPage, title, kWidth, kHeight, static_cast<WORD>(N), items};
}

}  // namespace

// A const at namespace scope would be private to this file; the extern declaration in wizard.h is
// what lets the other sources link to these seven pages.
const WIN32_DIALOG kMethodPage = page("Wrenhollow Product Registration Wizard", kMethodItems);
const WIN32_DIALOG kContactPage = page("Registration Form (1 of 3)", kContactItems);
// The titles count only the three form pages, so adding or removing one means renumbering all
// three. The tests compare the titles word for word.
const WIN32_DIALOG kSurveyPage = page("Registration Form (2 of 3)", kSurveyItems);
const WIN32_DIALOG kCompanyPage = page("Registration Form (3 of 3)", kCompanyItems);
const WIN32_DIALOG kAddressBookPage = page("Adding Wrenhollow Information to Your System", kAddressBookItems);
const WIN32_DIALOG kSendPage = page("Sending your Registration Form", kSendItems);
const WIN32_DIALOG kFinishPage = page("Thank you for registering!", kFinishItems);

}  // namespace nestal::wizard
