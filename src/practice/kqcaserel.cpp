/*
 * Carries a change to a client record through the records that depend on it, either setting header
 * flags or deleting them. run picks the files from the catalogue, processAssocFileRecs gathers and
 * locks the client's records in each, and the subclass's processAssocRec does the work on one
 * record. A timer polled along the way brings up a wait dialog if the pass takes long. A failure
 * is remembered but does not stop the remaining files. The secure client cache is also filled
 * here, from its own file.
 */
#include "practice/kqcaserel.h"

#include <strings.h>

#include "dialogs/waitdlg.h"
#include "practice/kqcatalogview.h"
#include "practice/kqfiletable.h"
#include "practice/kqsecure.h"
#include "records/idflds.h"
#include "records/ticktimer.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"

namespace {

std::string upper(std::string text) {
    // The cast matters: toupper is undefined for negative values, which a plain char can hold.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

SilentCaseRelatedProcess::SilentCaseRelatedProcess(KQCaseFileObj& clients, bool alwaysValid)
    : alwaysValid_(alwaysValid), clients_(clients) {}

SilentCaseRelatedProcess::~SilentCaseRelatedProcess() { stopProcess(); }

void SilentCaseRelatedProcess::startProcess() { timer_ = std::make_unique<TickTimer>(5000, true); }

// Must be called regularly from the loops, as nothing else drives the dialog. The first expiry
// creates it and starts a shorter timer; later expiries only let it sleep. Before startProcess it
// does nothing.
void SilentCaseRelatedProcess::pollProcess() {
    if (!timer_ || !timer_->expired()) return;
    if (!wait_) {
        WaitDlgParms parms("Please wait while Docketra processes this Client record.", false);
        wait_ = std::make_unique<WaitDlg>(parms);
        waitShown_ = true;
        timer_ = std::make_unique<TickTimer>(300, true);
    } else {
        wait_->sleep();
    }
}

void SilentCaseRelatedProcess::stopProcess() {
    wait_.reset();
    timer_.reset();
}

bool SilentCaseRelatedProcess::lockRecord(CtFileObj& file) { return file.lockEx(0) == 1; }

void SilentCaseRelatedProcess::unlockRecord(CtFileObj& file) { file.unlockEx(0); }

bool SilentCaseRelatedProcess::run() {
    HV_TRACE("SilentCaseRelatedProcess::run");
    startProcess();
    CtRecObj* client = clients_.rec();
    KQCatalogView* cat = kqCatalog();
    if (!client || !cat) {
        stopProcess();
        return false;
    }
    const std::string clientId = kqFldText(*client, "Client_ID").substr(0, 12);
    const std::string aopName = kqFldText(*client, "AOP");
    int32_t aopNo = -1;
    // An empty name ends the catalogue's list of areas. With no match, or no area on the client,
    // aopNo stays -1 and only system files are processed.
    for (int area = 0; !aopName.empty(); ++area) {
        const std::string name = cat->aopName(area);
        if (name.empty()) break;
        if (::strcasecmp(name.c_str(), aopName.c_str()) == 0) {
            aopNo = area;
            break;
        }
    }
    bool ok = true;
    const int32_t systemFiles = cat->aopFileCnt(0);
    for (int32_t no = 1; no < systemFiles; ++no) {
        pollProcess();
        const int32_t flags = cat->aopFileFlags(0, no);
        // Both flags are needed. The call stands left of "&& ok" so that it still runs after an
        // earlier failure.
        if ((flags & KQ_CAT_CLIENT_DEPENDENT) && (flags & KQ_CAT_SYSTEM))
            ok = processAssocFileRecs(0, no, clientId) && ok;
    }
    if (includeSecureClients()) ok = processAssocFileRecs(0, KQ_FILE_SECCAS, clientId) && ok;
    ok = processAssocFileRecs(0, KQ_FILE_CAL, clientId) && ok;
    // Area 0 holds the system files, already handled above, so only areas from 1 up are gone
    // through here.
    if (aopNo >= 1) {
        for (int32_t no = 0; no < cat->aopFileCnt(aopNo); ++no) {
            pollProcess();
            ok = processAssocFileRecs(aopNo, no, clientId) && ok;
        }
    }
    stopProcess();
    return ok;
}

bool SilentCaseRelatedProcess::processAssocFileRecs(int32_t aopNo, int32_t fileNo,
                                                    const std::string& clientId) {
    HV_TRACE("SilentCaseRelatedProcess::processAssocFileRecs");
    // A shipped file whose class is not part of this program holds nothing
    // the pass could reach.
    if (aopNo == 0 && fileNo < KQ_SHIPPED_FILE_COUNT && !kqShippedFile(fileNo).openFile) return true;
    std::unique_ptr<CtFileObj> file = newKQFileObj(aopNo, fileNo, 0);
    // A file that cannot be opened makes the pass incomplete, but the caller goes on with the next
    // one.
    if (!file || !file->isOpen() || !file->rec()) return false;
    file->setAlwaysValid(alwaysValid_ ? 1 : 0);
    file->changeSet(0);
    if (auto* sync = dynamic_cast<SyncFileObj*>(file.get())) sync->disableSync();
    file->bko.reset();
    ClientIdFld id(clientId.c_str());
    // The field itself writes the client id into the key, so the prefix has the same form as the
    // stored keys. It is then copied to a string of its own for the steps below.
    id.appendBko(&file->bko);
    const std::string prefix(reinterpret_cast<const char*>(file->bko.getKey()),
                             size_t(file->bko.keyLength()));
    file->clearRecord();
    // The records are collected first: deleting one must not lose the way to
    // the next.
    std::vector<uint32_t> related;
    for (bool more = file->stepSet(prefix.data(), int(prefix.size()), CT_FIRST); more;
         more = file->stepSet(prefix.data(), int(prefix.size()), CT_NEXT))
        related.push_back(file->getCurrSeqNo());
    bool ok = true;
    for (uint32_t seqNo : related) {
        pollProcess();
        // A record that can no longer be read is passed over without counting as a failure.
        if (!file->readSeqNo(seqNo)) continue;
        // With alwaysValid_ set the rights are not asked for, so other users' private entries are
        // processed too.
        if (!alwaysValid_ && !file->rec()->checkPrivateEditRights()) {
            ok = false;
            continue;
        }
        if (!lockRecord(*file)) {
            ok = false;
            continue;
        }
        if (!processAssocRec(*file)) ok = false;
        unlockRecord(*file);
    }
    return ok;
}

SilentCRP_HeaderFlag::SilentCRP_HeaderFlag(KQCaseFileObj& clients, int32_t hdrFlags, bool alwaysValid)
    : SilentCaseRelatedProcess(clients, alwaysValid), hdrFlags_(hdrFlags) {}

bool SilentCRP_HeaderFlag::processAssocRec(CtFileObj& file) {
    file.rec()->hdrFlags(hdrFlags_);
    // A record whose rewrite failed keeps its old flags: the pass does not
    // count it as done.
    return file.updateRecord();
}

SilentCRP_Delete::SilentCRP_Delete(KQCaseFileObj& clients, bool alwaysValid)
    : SilentCaseRelatedProcess(clients, alwaysValid) {}

bool SilentCRP_Delete::processAssocRec(CtFileObj& file) {
    // Taken before the delete, while the record is still current; the timer list needs the number
    // afterwards.
    const uint32_t seqNo = file.getCurrSeqNo();
    const bool deleted = file.deleteRecord();
    auto* kq = dynamic_cast<KQFileObj*>(&file);
    // Only the journal among the system files matters here: a deleted journal record must also
    // leave the current user's timer task list.
    if (deleted && kq && kq->aopNo() == 0 && kq->fileNo() == KQ_FILE_JRNL) {
        KQCatalogView* cat = kqCatalog();
        const std::string root = cat ? cat->getDataRoot() : std::string();
        UserFileObj users(0, root.empty() ? nullptr : root.c_str());
        if (users.isOpen() && users.searchUser(gv->gvUserId))
            users.updateTimerTaskList(int32_t(seqNo), true, false);
    }
    return true;
}

void KQSilentCaseRelatedPass::headerFlagsChanged(KQCaseFileObj& clients, int32_t hdrFlags) {
    // Passing true makes the pass cover entries the current user may not edit, since they belong
    // to the client all the same.
    SilentCRP_HeaderFlag(clients, hdrFlags, true).run();
}

void KQSilentCaseRelatedPass::clientDeleted(KQCaseFileObj& clients) { SilentCRP_Delete(clients, true).run(); }

KQSilentCaseRelatedPass& kqSilentCaseRelatedPass() {
    static KQSilentCaseRelatedPass pass;
    return pass;
}

void KQSecureClientCache::loadCacheFromFile(const std::string& userId) {
    HV_TRACE("KQSecureClientCache::loadCacheFromFile");
    KQSecCaseFileObj cases(0);
    if (!cases.isOpen() || !cases.rec()) return;
    cases.changeSet(0);
    cases.setIndex(2);
    // The index is searched by the converted form of the user id, not by its plain text. The nine
    // bytes are copied with an explicit length before clearRecord, so a zero byte does not cut
    // them short.
    const char* stored = cases.rec()->asciiToEncrypt(userId.c_str(), 8, 9);
    const std::string prefix(stored, 9);
    cases.clearRecord();
    for (bool more = cases.stepSet(prefix.data(), int(prefix.size()), CT_FIRST); more;
         more = cases.stepSet(prefix.data(), int(prefix.size()), CT_NEXT))
        addValidClient(upper(kqFldText(*cases.rec(), "Client_ID")), userId);
}

KQSecureClientCache& getKQSecureClientCache() {
    static KQSecureClientCache cache;
    return cache;
}
