// The per-system drivers of the conversion run: each builds its system's
// manager through the rules' table and does the steps its system needs around
// the file conversions (flat settings and log files, the new billing contact
// file, the run's user record, the practice samples).
#include <algorithm>
#include <memory>

#include "billing/wbglobals.h"
#include "conversion/convlog.h"
#include "conversion/hvconv.h"
#include "conversion/hvconvfile.h"
#include "dialogs/pump.h"
#include "files/hvfileutil.h"
#include "ledgers/apconfig.h"
#include "ledgers/glconfig.h"
#include "ledgers/glfile.h"
#include "ledgers/trfilesh.h"
#include "practice/catalogue.h"
#include "practice/kqcontact.h"
#include "practice/kqstart.h"
#include "practice/kqzeze.h"
#include "records/genericfile.h"
#include "records/idflds.h"
#include "rules/convrun.h"
#include "rules/featureuse.h"
#include "rules/managers.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"
#include "settings/hvuser.h"
#include "wizard/lastpage.h"
#include "wizard/status.h"

namespace {

// The flat settings and log files open shared; writing one back makes it when
// it was missing, so a system's files are all there after its driver ran. Their
// writes go through to the disk, so that the run's status, written after them,
// never gets there before them.
constexpr int32_t kConvOpenFlags = MFO_SHARED | MFO_WRITE_THROUGH | MFO_SKIP_DELETED;

bool dataPresent(int32_t status) {
    return status != CONV_STAT_NONE && status != CONV_STAT_NO_DATA && status != CONV_STAT_NO_DATA_OLD;
}

}  // namespace

void setInstalledSwitches() {
    gv->gvWBInstalled = dataPresent(gvConvStatWB) ? 1 : 0;
    gv->gvKQInstalled = dataPresent(gvConvStatKQ) ? 1 : 0;
    gv->gvAPInstalled = dataPresent(gvConvStatAP) ? 1 : 0;
    gv->gvTRInstalled = dataPresent(gvConvStatTR) ? 1 : 0;
}

bool LastPage::runSystem(int system, const std::string& displayName, std::vector<std::string>* list,
                         bool glOnlyForAP, const std::function<void()>& steps,
                         const std::function<void(bool complete)>& stepsAfter) {
    HV_TRACE("LastPage::runSystem");
    const ConvSystemRules* rules = convSystemRules(system);
    if (!rules) {
        if (gvConvLog)
            gvConvLog->writeConvLog(
                displayName + " was not converted: this program has no conversion rules for it.", true);
        return false;
    }
    ConvManagerArgs args;
    args.filesLeft = list;
    args.log = gvConvLog;
    args.glOnlyForAP = glOnlyForAP;
    args.billingStatus = gvConvStatWB;
    args.phoneFields = phoneFields;
    args.searchIndexesCleared = &searchIndexesCleared;
    if (!runState) runState = std::make_unique<ConvRunState>();
    args.run = runState.get();
    std::unique_ptr<ConvManager> manager = rules->makeManager(args);
    if (!manager) return false;
    manager->writeLogHeader(displayName);
    if (rules->beforeConvert && !rules->beforeConvert(args)) {
        // Nothing of the system changed, and it stays of version 15: the run
        // ends as one that did not convert it.
        refused_.push_back(system);
        std::string why;
        if (rules->settingsProblems)
            for (const ConvDamage& d : rules->settingsProblems())
                why += (why.empty() ? "" : ", ") + d.file + ": " + d.cause;
        if (why.empty()) why = "its data was refused";
        notConverted_.push_back({system, {}, why});
        if (gvConvLog) gvConvLog->writeConvLog(displayName + " was not converted: " + why, true);
        return false;
    }
    if (steps) steps();
    manager->convert();
    // The system's version marks go on only when every one of its files converted.
    args.filesConverted = manager->failedFiles.empty();
    if (!args.filesConverted) notConverted_.push_back({system, manager->failedFiles, {}});
    if (stepsAfter) stepsAfter(args.filesConverted);
    if (rules->afterConvert) rules->afterConvert(args);
    return true;
}

void LastPage::HVICONFGConversion(std::vector<std::string>* list) {
    HV_TRACE("LastPage::HVICONFGConversion");
    if (!list) return;
    bool complete = false;
    if (!runSystem(SYS_SC, convSystemDisplayName(SYS_SC), list, false, {}, [&](bool done) { complete = done; }))
        return;
    if (!complete) return;
    if (hvFileExists("hvuser.dat")) {
        // The converted user file carries the mark the suite's programs look for.
        convForgetGenericDef("hvuser");
        GenericCtFileObj user("hvuser", nullptr, 0);
        if (user.isOpen()) user.setSignatureCheck();
    }
    convForgetGenericDef("hvuser");
    UserFileObj users;
    if (!users.userRec() || users.searchUser(gv->gvUserId)) return;
    UserRecObj& rec = *users.userRec();
    rec.initializeRecord();
    rec.fldRef("USER_ID").cvtFromStr(gv->gvUserId.c_str());
    rec.fldRef("USER_NAME").cvtFromStr("Migrata User");
    rec.fldRef("PASSWORD").cvtFromStr("");
    rec.fldRef("ACCESS1").cvtFromStr("MANAGER");
    rec.fldRef("LOGIN_USER_SW").cvtFromStr("N");
    rec.fldRef("INACTIVE_USER_SW").cvtFromStr("Y");
    users.addRecordPF();
}

void LastPage::KQConversion(std::vector<std::string>* list) {
    HV_TRACE("LastPage::KQConversion");
    if (!list) return;
    // The process's catalogue when the practice layer runs; else one of our own.
    std::unique_ptr<KQFileListObj> own;
    KQFileListObj* catalogue = kqFileList();
    if (!catalogue && hvFileExists("wkq3lst.dat")) {
        own = std::make_unique<KQFileListObj>();
        catalogue = own.get();
    }
    const auto before = [catalogue] {
        GlobalVarsKQ& kq = globalsKQ();
        if (catalogue) {
            catalogue->refreshList();
            kq.clientIdFormat = catalogue->getClientIdFormat();
            kq.clientIdDecimals = catalogue->getClientIdDecimals();
            kq.recordHistory = catalogue->getRecordHistorySw();
            kq.recordHistoryLimitMb = catalogue->getAuditLimitMb();
        }
        kq.clientLabel = "Client";
        kq.timekeeperLabel = "Timekeeper";
        ClientIdFld::setStaticVars(kq.clientIdFormat, kq.clientIdDecimals);
    };
    const auto after = [catalogue](bool complete) {
        if (!complete) return;
        if (catalogue) {
            catalogue->refreshList();
            const int32_t link = globalsKQ().changeLog ? 0 : catalogue->getQuickBooksKind();
            if (link == 1) trackFeature(2003, "DK QuickBooks", "IIF");
            if (link == 2) trackFeature(2003, "DK QuickBooks", "QBXML");
            catalogue->updateVersion();
        }
        KQWorkMacroFileObj zezeRozos(0);
        if (!zezeRozos.isOpen()) return;
        // A supplied ZezeRozo another user holds keeps its old form; say so.
        for (const std::string& name : zezeRozos.addPromoAndSamples())
            if (gvConvLog)
                gvConvLog->writeConvLog(
                    fmt("The ZezeRozo \"%s\" was in use and was not updated.", name.c_str()), true);
    };
    runSystem(SYS_KQ, convSystemDisplayName(SYS_KQ), list, false, before, after);
}

void LastPage::KDRConversion(std::vector<std::string>* list) {
    HV_TRACE("LastPage::KDRConversion");
    const bool onlyForAP = gvConvStatGL != CONV_STAT_TO_CONVERT && gvConvStatAP == CONV_STAT_TO_CONVERT;
    // Payables alone needs no firm-wide ledger settings it does not have.
    const bool withConfig = !onlyForAP || hvFileExists(GL_CONFIG_FILE);
    const auto steps = [withConfig] {
        if (!withConfig) return;
        // The settings as the version-16 file will hold them; a missing file
        // gives its defaults.
        GLCustomRecObj values;
        values.initializeRecord();
        if (hvFileExists(GL_CONFIG_FILE)) {
            GLCustomFileObj config(kConvOpenFlags);
            config.readRecord();
            values.sw1 = config.rec()->sw1;
            values.sw2 = config.rec()->sw2;
            values.sw3 = config.rec()->sw3;
        }
        GlobalVarsGL& gl = globalsGL();
        gl.customSw1 = values.sw1;
        gl.customSw2 = values.sw2;
        gl.customSw3 = values.sw3;
    };
    const auto after = [withConfig](bool complete) {
        if (!complete || !withConfig) return;
        GLCustomFileObj config(kConvOpenFlags);
        config.readRecord();
        config.writeRecord();
    };
    runSystem(SYS_GL, convSystemDisplayName(SYS_GL), list, onlyForAP, steps, after);
}

void LastPage::buildBillingContacts() {
    HV_TRACE("LastPage::buildBillingContacts");
    // Practice data that is or will be of version 16; data its rules refused
    // stays of version 15 and cannot be read as the newer contacts.
    if (gvConvStatKQ != CONV_STAT_DONE && gvConvStatKQ != CONV_STAT_TO_CONVERT) return;
    if (std::find(refused_.begin(), refused_.end(), SYS_KQ) != refused_.end()) return;
    KQFileListObj* catalogue = kqFileList();
    if (!catalogue || !hvFileExists(catalogue->aopFullName(0, KQ_FILE_RELATE) + ".DAT")) return;
    if (gvConvLog) {
        gvConvLog->stepStarts("contacts w9cntact");
        gvConvLog->writeConvLog(fmt("%s (%s):", "Contact", "w9cntact"), false);
    }
    setFileName(fmt("Creating %s File", "Contact"));
    stepFile();
    DoEvents();

    KQRelPtyFileObj contacts(0);
    contacts.startBigUpdate(true);
    if (SyncFileObj* mirror = contacts.getMirrorFile(); mirror && contacts.isOpen()) {
        setFilePhases(1);
        setPhaseTotal(contacts.recordCount());
        startPhase();
        int32_t done = 0;
        while (contacts.stepRecord(CT_NEXT)) {
            stepConvProg(++done);
            if (mirror->newRecord(*contacts.rec()) == 1) mirror->CtFileObj::addRecordPF();
        }
    }
    contacts.endBigUpdate();
}

void LastPage::VANTConversion(std::vector<std::string>* list) {
    HV_TRACE("LastPage::VANTConversion");
    runSystem(SYS_WB, convSystemDisplayName(SYS_WB), list, false, [this] { buildBillingContacts(); });
}

void LastPage::VYBConversion(std::vector<std::string>* list) {
    HV_TRACE("LastPage::VYBConversion");
    // The settings and the log are read as they are now and written back in
    // the version-16 form only once the payables files converted.
    double accountFormat = 0.0;
    const auto steps = [&accountFormat] {
        GlobalVarsGL& gl = globalsGL();
        {
            APConfigFileObj config(kConvOpenFlags);
            config.readRecord();
            APConfigRecObj& r = *config.rec();
            gl.amountFactor = 1.0;
            gl.clientNo = r.glClientNo;
            if (r.glClientNo > 0) readGLGlobals();
            // A ledger whose format was never read leaves the payables' own.
            if (gl.acctDigits > 0) r.glAccountFormat = (gl.acctDigits * 10 + gl.acctDecimals) / 10.0;
            accountFormat = r.glAccountFormat;
            applyAPConfigRecord(r);
        }
        APLogFileObj log(kConvOpenFlags);
        log.readRecord();
        applyAPLogRecord(*log.rec());
    };
    const auto after = [&accountFormat](bool complete) {
        if (!complete) return;
        {
            APConfigFileObj config(kConvOpenFlags);
            config.readRecord();
            config.rec()->glAccountFormat = accountFormat;
            config.writeRecord();
        }
        APLogFileObj log(kConvOpenFlags);
        log.readRecord();
        log.writeRecord();
    };
    runSystem(SYS_AP, convSystemDisplayName(SYS_AP), list, false, steps, after);
}

void LastPage::FDXConversion(std::vector<std::string>* list) {
    HV_TRACE("LastPage::FDXConversion");
    if (gvConvStatWB != CONV_STAT_TO_CONVERT) {
        const int custom = readCustomFile();
        consistencyCheck(custom <= 0, "readCustomFile() <= 0", __FILE__, __LINE__);
    }
    const auto steps = [] {
        GlobalVarsGL& gl = globalsGL();
        {
            FDXCustomFileObj config(kConvOpenFlags);
            config.readRecord();
            const FDXCustomRecObj& r = *config.rec();
            gl.amountFactor = 1.0;
            const GlobalVarsWB& wb = globalsWB();
            if (r.glDirectSw) {
                gl.clientNo = r.glClientNo;
                readGLGlobals();
            } else if (r.glViaBillingSw && wb.gvKDRIntegration) {
                gl.clientNo = wb.gvKDRClient;
                readGLGlobals();
            }
            GlobalVarsTR& tr = globalsTR();
            tr.clientIdFormat = r.keyType;
            tr.clientIdDigits = r.keyLength;
            ClientIdFld::setStaticVars(tr.clientIdFormat, tr.clientIdDigits);
        }
    };
    // The settings and the log take the version-16 form once the trust files converted.
    const auto after = [](bool complete) {
        if (!complete) return;
        {
            FDXCustomFileObj config(kConvOpenFlags);
            config.readRecord();
            config.writeRecord();
        }
        FDXLogFileObj log(kConvOpenFlags);
        log.readRecord();
        log.writeRecord();
    };
    runSystem(SYS_TR, convSystemDisplayName(SYS_TR), list, false, steps, after);
}
