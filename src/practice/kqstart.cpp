/*
 * Brings the practice-management layer up and down as one unit, held in a single process-wide
 * state object. Starting first undoes an earlier start, then installs the evaluator, indexes,
 * links and client cache, and only then looks for the catalogue, so those stay installed even when
 * the start returns false. The catalogue object, its view and the global pointer to it are set
 * together. Stopping clears each shared pointer before the object behind it is destroyed.
 */
#include "practice/kqstart.h"

#include "files/hvfileutil.h"
#include "practice/catalogue.h"
#include "practice/kqbillmirror.h"
#include "practice/kqcaserel.h"
#include "practice/kqcatalogview.h"
#include "practice/kqconflict.h"
#include "practice/kqfilemgr.h"
#include "practice/kqjournal.h"
#include "practice/kqsecure.h"
#include "practice/kqsymbols.h"
#include "records/syncfile.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// The view is built on the list, so the list is declared first and destroyed last.
struct PracticeLayer {
    std::unique_ptr<KQFileListObj> list;
    std::unique_ptr<KQCatalogAdapter<KQFileListObj>> view;
    KQPracticeLinks links;
};

PracticeLayer& layer() {
    static PracticeLayer state;
    return state;
}

}  // namespace

std::unique_ptr<SyncFileObj> KQPracticeLinks::openFile(const std::string& mirrorId, uint32_t flags) {
    return kqFileManager().openFile(mirrorId, flags);
}

int KQPracticeLinks::searchW9Case(SyncFileObj& journal, const std::string& clientId) {
    return kqSearchW9Case(journal, clientId);
}

int KQPracticeLinks::searchCase(SyncFileObj& secureCases, const std::string& clientId,
                                const std::string& userId) {
    return kqSearchSecureCase(secureCases, clientId, userId);
}

int KQPracticeLinks::archivedMirror() {
    // Asked for at each call, so the switch follows whichever catalogue is current; without one,
    // reads give 0 and writes do nothing.
    KQFileListObj* list = kqFileList();
    return list ? list->getArchiveDeleteSw() : 0;
}

void KQPracticeLinks::setArchivedMirror(int on) {
    if (KQFileListObj* list = kqFileList()) list->setArchiveDeleteSw(on);
}

bool startPracticeLayer(const std::string& dataRoot) {
    HV_TRACE("startPracticeLayer");
    PracticeLayer& state = layer();
    // Makes a second start legal: the old view and list are gone before new ones are published.
    stopPracticeLayer();
    installKQEzEval();
    // Upkeep stays off until the search-index settings are read.
    installKQConflictIndexes();
    setPracticeLinks(&state.links);
    // The journal's billing notes and the fee and cost copies reach billing.
    installKQBillingLinks();
    setKQSecureClientCache(&getKQSecureClientCache());
    // Only a folder where practice management is installed has a catalogue;
    // the conversion must not leave one behind in any other.
    if (hvAccess(dataRoot + "wkq3lst.dat", 0) != 0) return false;
    state.list = std::make_unique<KQFileListObj>(dataRoot);
    state.view = std::make_unique<KQCatalogAdapter<KQFileListObj>>(*state.list);
    setKQCatalog(state.view.get());
    globalsKQ().fileList = state.list.get();
    return true;
}

void stopPracticeLayer() {
    PracticeLayer& state = layer();
    // Takes the links out only if they are still this layer's; links installed by someone else
    // since then stay.
    if (practiceLinks() == &state.links) setPracticeLinks(nullptr);
    stopKQBillingLinks();
    if (kqSecureClientCache() == &getKQSecureClientCache()) setKQSecureClientCache(nullptr);
    getKQSecureClientCache().freeCache(nullptr);
    if (state.view && kqCatalog() == state.view.get()) setKQCatalog(nullptr);
    if (globalsKQ().fileList == state.list.get()) globalsKQ().fileList = nullptr;
    // The view goes before the list it refers to.
    state.view.reset();
    state.list.reset();
}

KQFileListObj* kqFileList() { return layer().list.get(); }
