// The wizard's selection lists.
#include "nestal/src/wizard.h"

namespace nestal::wizard {
namespace {

// Supplies the choices shown in the registration wizard's combo boxes, with one function per array
// that hands out a span over it. The wizard adds the entries in array order and stores the chosen
// position, so order matters as much as wording. Every array except the countries starts with a
// prompt at index 0, and the pages accept a choice there only when its index is above 0. A new
// first entry would therefore be taken for the prompt and could not be chosen.
const char* const kRelationships[] = {"Please select your relation with Wrenhollow Technology", "Reseller", "Consultant",
                                      "End User", "Independent Software Vendor"};
// "Other, please specify" stands at index 12. The survey page enables its industry text edit by
// comparing the selection with kIndustryOther, so adding, removing or moving an entry above it
// means checking that constant too.
const char* const kIndustries[] = {"Please select the core business of your company",
                                   "Education",
                                   "Finance",
                                   "Government",
                                   "Health Care",
                                   "Hospitality/Entertainment/Recreation",
                                   "Insurance/Real State",
                                   "Legal",
                                   "Manufacturing",
                                   "Media",
                                   "Transportation",
                                   "Utilities",
                                   "Other, please specify"};
const char* const kHearings[] = {"Please select how you heard about Wrenhollow Technology",
                                 "Advertisement",
                                 "Catalog",
                                 "Microsoft",
                                 "Email Notice",
                                 "Trade Show",
                                 "Web / Internet",
                                 "Word of Mouth",
                                 "Other"};
// The last entry, at index 8, is the one kSoftwareOther has to match for the survey page to enable
// the software text edit.
const char* const kFaxSoftware[] = {"Please select the software you are currently using",
                                    "Fax Service on Windows 2003 Datacenter Server",
                                    "Fax Service on Windows 2003 Web Server",
                                    "Fax Service on Windows 2003 Enterprise Server",
                                    "Fax Service on Windows 2003 Standard Server",
                                    "Fax Service on Windows XP Professional",
                                    "Microsoft Shared Fax on Small Business Server 2000",
                                    "Microsoft Shared Fax on Back Office Server 2000",
                                    "Other, please specify"};
// The ranges are plain text to the survey page, which tests only the position: "1-5" is index 1
// and "10,000+" is index 11.
const char* const kFaxUsers[] = {"Please select the number of fax users in your company",
                                 "1-5",
                                 "5-9",
                                 "10-19",
                                 "20-49",
                                 "50-99",
                                 "100-499",
                                 "500-999",
                                 "1,000-2,499",
                                 "2,500-4,999",
                                 "5,000-10,000",
                                 "10,000+"};
const char* const kBoards[] = {"Please select your Wrenhollow board", "Sorfax 100", "Sorfax 200", "KT509+P2L",
                               "KT509+P4L", "Other than Wrenhollow"};
// No prompt here: index 0 is a real country, and the contact page does not test this choice. The
// entry "United States", at index 101, must keep its exact spelling, because make_data searches
// for it and uses the result without checking that it was found.
const char* const kCountries[] = {
    "Albania", "Algeria", "Argentina", "Armenia", "Australia", "Austria", "Azerbaijan", "Bahrain", "Belarus",
    "Belgium", "Belize", "Bolivia", "Brazil", "Brunei Darussalam", "Bulgaria", "Canada", "Caribbean", "Chile",
    "Colombia", "Costa Rica", "Croatia", "Czech Republic", "Denmark", "Dominican Republic", "Ecuador", "Egypt",
    "El Salvador", "Estonia", "Faeroe Islands", "Finland", "France", "Georgia", "Germany", "Greece", "Guatemala",
    "Honduras", "Hong Kong S.A.R., P.R.C.", "Hungary", "Iceland", "India", "Indonesia", "Iran", "Iraq", "Ireland",
    "Israel", "Italy", "Jamaica", "Japan", "Jordan", "Kazakstan", "Kenya", "Kuwait", "Latvia", "Lebanon", "Libya",
    "Liechtenstein", "Lithuania", "Luxembourg", "Macau", "the Former Yugoslav Republic of Macedonia", "Malaysia",
    "Mexico", "Principality of Monaco", "Morocco", "Netherlands", "New Zealand", "Nicaragua", "Norway", "Oman",
    "Islamic Republic of Pakistan", "Panama", "Paraguay", "Peru", "Republic of the Philippines", "Poland", "Portugal",
    "People's Republic of China", "Puerto Rico", "Qatar", "Romania", "Russia", "Saudi Arabia", "Serbia", "Singapore",
    "Slovak Republic", "Slovenia", "South Africa", "South Korea", "Spain", "Sweden", "Switzerland", "Syria", "Taiwan",
    "Tatarstan", "Thailand", "Trinidad y Tobago", "Tunisia", "Turkey", "U.A.E.", "Ukraine", "United Kingdom",
    "United States", "Uruguay", "Uzbekistan", "Venezuela", "Viet Nam", "Yemen", "Zimbabwe"};
// Adjacent string literals join silently when a comma is lost, which would leave 107 entries and
// one merged name. The count catches that, but not a changed spelling or order.
static_assert(std::size(kCountries) == 108);

}  // namespace

// The arrays are private to this source, so callers get a span whose length comes from the array
// itself. The arrays and their literals are static, so a span stays valid while the module is
// loaded.
std::span<const char* const> relationships() { return kRelationships; }
std::span<const char* const> industries() { return kIndustries; }
std::span<const char* const> hearings() { return kHearings; }
std::span<const char* const> fax_software() { return kFaxSoftware; }
std::span<const char* const> fax_users() { return kFaxUsers; }
std::span<const char* const> boards() { return kBoards; }
std::span<const char* const> countries() { return kCountries; }

}  // namespace nestal::wizard
