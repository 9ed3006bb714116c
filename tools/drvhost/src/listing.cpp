/*
 * Prints a fixed introduction, then one section per scenario in the order the caller gives them.
 */
#include "listing.h"

#include <algorithm>
#include <iomanip>

namespace drvhost {

void write_listing(std::ostream& out, const std::vector<Scenario>& scenarios) {
    out << "What the host program writes (scripts/run --list prints this list; a run leaves it in\n"
           "out/README.txt). Each deliverable's scenario writes into the folder of its name, and the files it\n"
           "makes for its driver to read stand in that folder's inputs/. Frames are PNG, sound is WAV and fax\n"
           "pages are TIFF; the tests have an outside tool judge each (pngcheck, soxi, tiffinfo). The .txt and\n"
           ".log files are reports. The same run writes the same bytes every time.\n";
    if (scenarios.empty()) out << "\n(no deliverables yet)\n";
    for (const Scenario& s : scenarios) {
        out << "\n" << s.name << "/  " << s.description << "\n";
        // The column width is measured afresh for each scenario from its longest file name: names
        // of 5 and 11 characters both take 11, so the descriptions line up. Without files only the
        // heading is printed.
        size_t width = 0;
        for (const Output& o : s.files) width = std::max(width, o.file.size());
        for (const Output& o : s.files)
            out << "  " << std::left << std::setw(static_cast<int>(width)) << o.file << "  " << o.what << "\n";
    }
}

}  // namespace drvhost
