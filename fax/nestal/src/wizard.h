// The product registration wizard: its pages' dialogs and controls, the data it keeps for the life of
// the module, and the registration form it prints.
#pragma once

#include <array>
#include <span>

#include "nestal/src/nestal.h"

namespace nestal::wizard {

// Every text the wizard keeps fits a 255-character field.
inline constexpr size_t kField = 256;
using Text = std::array<char, kField>;

enum Dialog : WORD {
    kMethodDialog = 110,
    kAddressBookDialog = 112,
    kSurveyDialog = 113,
    kContactDialog = 114,
    kSendDialog = 118,
    kFinishDialog = 121,
    kCompanyDialog = 127,
    kPicture = 132,
};

// Controls; Cancel is IDCANCEL, so that the close box cancels too.
enum Control : WORD {
    kBack = 1001,
    kNext = 1002,  // "&Next >>", "&Send" or "&Finish"
    kByFax = 1010,
    kOnline = 1011,
    kNotNow = 1012,
    kFirstName = 1020,
    kLastName,
    kAddress1,
    kAddress2,
    kCity,
    kState,
    kZip,
    kRelationship,
    kCountry,
    kHeard = 1030,
    kIndustry,
    kSoftware,
    kUsers,
    kBoard,
    kIndustryText,
    kSoftwareText,
    kCompany = 1040,
    kEmail,
    kPhoneArea,
    kPhone,
    kFaxArea,
    kFax,
    kSerial,
    kAddToAddressBook = 1050,
};

// Page results between a page and the sequencer.
enum Result : INT_PTR { kEnd = 0, kGoBack = 1, kGoNext = 2, kCancelled = 3, kNextWithAction = 4 };

enum Method { kMethodFax = 1, kMethodOnline = 2, kMethodNotNow = 3 };

// A list's chosen entry: its text and index (0, the prompt, is no choice).
struct Choice {
    Text text{};
    int index = 0;
};

struct Data {
    int method = kMethodFax;
    Text first_name{}, last_name{}, address1{}, address2{}, city{}, state{}, zip{};
    Choice country{}, relationship{};
    Choice heard{}, industry{}, software{}, users{}, board{};
    Text industry_text{}, software_text{};
    Text company{}, email{}, phone_area{}, phone{}, fax_area{}, fax{}, serial{};
    bool add_to_address_book = true;
    RECT place{};
    bool first_page_unshown = true;
};
// The module's one set, which a later run starts from.
Data& data();

// The selection lists, each starting with its prompt (the country list has none).
std::span<const char* const> relationships();
std::span<const char* const> industries();
std::span<const char* const> hearings();
std::span<const char* const> fax_software();
std::span<const char* const> fax_users();
std::span<const char* const> boards();
std::span<const char* const> countries();
inline constexpr int kIndustryOther = 12, kSoftwareOther = 8;

extern const WIN32_DIALOG kMethodPage, kContactPage, kSurveyPage, kCompanyPage, kAddressBookPage, kSendPage,
    kFinishPage;

// The registration form to a printer the user chooses; nothing is printed when the user gives up.
void print_form(HWND page);

}  // namespace nestal::wizard
