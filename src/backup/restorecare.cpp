#include "backup/restorecare.h"

#include <memory>
#include <string>

#include "backup/arqmeta.h"
#include "dialogs/hvmsgbox.h"
#include "files/hvfileutil.h"
#include "practice/catalogue.h"
#include "practice/kqconflict.h"
#include "practice/kqstart.h"
#include "runtime/globals.h"
#include "runtime/hvcfg.h"
#include "runtime/trace.h"
#include "settings/gupoexwrap.h"
#include "settings/hvfirm.h"

const char* const RestoreAftercare::kSearchWarning =
    "Docketra Search settings have changed.  You may need to rebuild the search indexes.";

namespace {

// The search indexes in the order the settings and the switch-off take them:
// conflict-of-interest fields, e-mail attachments, linked documents.
constexpr int kSettingsScope = 2;
constexpr const char* kTypeNames[3] = {"Conflict of interest fields", "E-mail attachments",
                                       "Linked documents"};
constexpr const char* kRebuildNames[3] = {"COI fields rebuild", "E-mail attachments rebuild",
                                          "Linked documents rebuild"};

bool switchedOff(int kind) {
    HvGupoExWrap<int> type(kSettingsScope, std::string("Search|Index Update Type|") + kTypeNames[kind], 0);
    type.read();
    return int(type) == 2;
}

int64_t rebuildDate(int kind) {
    HvGupoExWrap<int> date(kSettingsScope, std::string("Search|Index Date|") + kRebuildNames[kind], 0);
    date.read();
    return int64_t(int(date));
}

// Where the catalogue was loaded from: the process's catalogue lives in the data folder.
constexpr const char* kCatalogueRoot = "";

}  // namespace

void RestoreAftercare::reloadReleased() {
    if (reopenSettingsFile_) {
        reopenSettingsFile_ = false;
        if (gv->gvCfg) gv->gvCfg->create("hvcfg.dat", false);
    }
    if (reopenCatalogue_) {
        reopenCatalogue_ = false;
        startPracticeLayer(kCatalogueRoot);
    }
}

bool RestoreAftercare::practiceInstalled() { return gv->gvKQInstalled != 0 || kqFileList() != nullptr; }

bool RestoreAftercare::checkBeforeRestore() {
    HV_TRACE("RestoreAftercare::checkBeforeRestore");
    if (!practiceInstalled()) return true;
    if (KQFileListObj::isRemoteOut() &&
        !confirmMsg(
            "This will clear the status for all Docketra Roamkit systems currently checked out. Once "
            "this is done, the Roamkit systems cannot be checked in.\n\nAre you sure this is what you "
            "want to do?",
            "Docketra Warning"))
        return false;
    std::array<int64_t, 3> dates{};
    for (int kind = 0; kind < 3; ++kind) {
        dates[size_t(kind)] = rebuildDate(kind);
        wasOff_[size_t(kind)] = switchedOff(kind);
    }
    rebuildDates_ = dates;
    return true;
}

void RestoreAftercare::releaseFiles() {
    HV_TRACE("RestoreAftercare::releaseFiles");
    // The settings file object belongs to whoever installed it: it is read
    // again afterwards rather than replaced.
    reopenSettingsFile_ = gv->gvCfg != nullptr;
    if (kqFileList()) {
        reopenCatalogue_ = true;
        stopPracticeLayer();
    }
}

void RestoreAftercare::afterRestore(const ARQMetaData* backup, const std::function<void(const char*)>& warn) {
    HV_TRACE("RestoreAftercare::afterRestore");
    reloadReleased();
    if (practiceInstalled() && !writeNothing) {
        std::array<bool, 3> stale = wasOff_;
        for (int kind = 0; kind < 3; ++kind) {
            // An index rebuilt after the backup was made indexes data the
            // restore took away.
            const bool rebuiltSince =
                !rebuildDates_ || !backup || (*rebuildDates_)[size_t(kind)] > backup->creationTime;
            if (rebuiltSince) stale[size_t(kind)] = true;
        }
        rebuildDates_.reset();
        bool warnUser = false;
        for (int kind = 0; kind < 3; ++kind) {
            const bool offNow = switchedOff(kind);
            if (offNow) {
                stale[size_t(kind)] = true;
            } else if (stale[size_t(kind)]) {
                warnUser = true;
            }
            if (stale[size_t(kind)] && !wasOff_[size_t(kind)]) warnUser = true;
        }
        if (stale[0] || stale[1] || stale[2]) {
            turnOffConflictCheck(false, false, stale[0], stale[1], stale[2], "");
            if (warnUser && warn) warn(kSearchWarning);
        }
    }
    // A restore puts back what the backup held: a folder without a firm file
    // does not get one here.
    if (hvAccess("hvfirm.dat", 0) != 0) {
        gv->gvCN.clear();
        return;
    }
    FirmFileObj firm(0x1000);
    if (firm.isOpen()) {
        if (firm.fileSize() == 0 && !writeNothing) firm.writeRecord();
        firm.readRecord();
        gv->gvCN = firm.firmRec()->fldPtr("FIRM_NAME")->cvtToStr();
    }
}
