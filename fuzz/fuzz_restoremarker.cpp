// The restore's marker "backup\RESTORE.RUN", as anyone who may write the data
// folder may leave it: read and parsed, and its places checked. A marker that
// is let through must name nothing that opens outside the data folder or a
// client folder, nor through a link; its text written again reads the same.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "backup/restoremarker.h"
#include "fuzz_support.h"
#include "marker_folder.h"
#include "platform/inside.h"

namespace {

// Aborts, as a finding, when a place the check let through opens elsewhere.
void mustStayInside(const std::string& named, bool clientFiles, bool asFolder = false) {
    const std::vector<BkGLClient> clients = glClientList();
    BkNamedPlace place;
    const std::vector<BkGLClient>* list = clientFiles ? &clients : nullptr;
    if (!(asFolder ? bkPlaceOfNamedFolder(named, list, &place) : bkPlaceOfNamed(named, list, &place))) std::abort();
    fuzzing::mustOpenInside(place.root, place.path, asFolder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzzing::installHandler(), !fuzzing::markerDataFolder().empty());
    (void)ready;
    fuzzing::writeScratch("data/backup/RESTORE.RUN", data, size);
    std::string text;
    if (platform::inside::readWhole("", "backup\\RESTORE.RUN", size_t(1) << 20, &text) != 0) return 0;
    BkRestoreMarker marker;
    if (!parseRestoreMarker(text, &marker)) return 0;
    const std::string again = formatRestoreMarker(marker);
    BkRestoreMarker reread;
    if (!parseRestoreMarker(again, &reread) || formatRestoreMarker(reread) != again) std::abort();
    std::string why;
    const std::string refused = refusedRestorePlace(marker, &why);
    if (!why.empty()) return 0;
    if (!refused.empty()) std::abort();
    for (const std::string* named : {&marker.archive, &marker.folder}) mustStayInside(*named, false);
    for (const std::string& d : marker.deletes) mustStayInside(d, true);
    for (const auto& [from, to] : marker.movesBack) {
        mustStayInside(from, true);
        mustStayInside(to, true);
    }
    for (const std::string& f : marker.folders) mustStayInside(f, true, true);
    return 0;
}
