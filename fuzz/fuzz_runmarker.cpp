// The conversion's run marker "migrat16.run", as anyone who may write the data
// folder may leave it: read as a start reads it, then what a restore would do
// from it worked out against the planted folder. Whatever the marker says, a
// restore may name only places inside the data folder, none through a link;
// a marker that is used writes again as it reads.
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "marker_folder.h"
#include "platform/inside.h"
#include "wizard/runmarker.h"

namespace {

void mustStayInside(const std::string& named) {
    if (!platform::inside::lexicallyInside(named)) std::abort();
    fuzzing::mustOpenInside("", named);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzzing::installHandler(), !fuzzing::markerDataFolder().empty());
    (void)ready;
    fuzzing::writeScratch("data/migrat16.run", data, size);
    RunMarker marker;
    try {
        if (!readRunMarker(&marker)) std::abort();  // the file is there
        if (marker.refused.empty()) {
            const std::string again = formatRunMarker(marker);
            RunMarker reread;
            if (!parseRunMarker(again, &reread) || formatRunMarker(reread) != again) std::abort();
        }
        const std::set<std::string> archived{"SUB\\F.DAT"};
        const RunTraces traces = runTraces(marker, archived);
        for (const std::string& d : traces.deletes) mustStayInside(d);
        for (const auto& [from, to] : traces.movesBack) {
            mustStayInside(from);
            mustStayInside(to);
        }
        for (const std::string& f : traces.folders) mustStayInside(f);
    } catch (const fuzzing::Ended&) {
    }
    return 0;
}
