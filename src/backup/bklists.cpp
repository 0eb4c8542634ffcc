/*
 * Builds the lists of file names that the backup and the ISAM file filter work from. The backup
 * functions append names and wildcards to the caller's list and leave the lookup on disk to the
 * caller. The ISAM functions append bare names, which getCtreeFileList gathers into one
 * process-wide list for FileIterFilter_Ctree to search. That list is empty until getCtreeFileList
 * has run, and the filter then takes nothing. Ledger clients come through the installed provider,
 * and a client's folder is looked at before its files are listed.
 */
#include "backup/bklists.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "files/hvfileutil.h"
#include "platform/inside.h"
#include "platform/paths.h"
#include "practice/catalogue.h"
#include "runtime/globals.h"

namespace {

// Held but not owned: nothing here deletes it, so the installer must remove it before it goes
// away.
GLClientProvider* gProvider = nullptr;
BkNames gCtreeFiles;

void append(BkNames& list, std::initializer_list<const char*> names) {
    for (const char* n : names) list.emplace_back(n);
}

// Adds the data and the index name for each base: "q9bank" gives "q9bank.dat" and "q9bank.idx".
void appendPairs(BkNames& list, std::initializer_list<const char*> bases) {
    for (const char* b : bases) {
        list.push_back(std::string(b) + ".dat");
        list.push_back(std::string(b) + ".idx");
    }
}

// Changes the letters A to Z alone, so the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

// The former provider is handed back so that a caller can put it in again afterwards.
GLClientProvider* setGLClientProvider(GLClientProvider* provider) {
    GLClientProvider* old = gProvider;
    gProvider = provider;
    return old;
}

std::vector<BkGLClient> glClientList() {
    return gProvider ? gProvider->clients() : std::vector<BkGLClient>{};
}

bool glClientHasData(const std::string& folder) {
    // The list lies in the shared data folder, so a folder it names is taken
    // for a client's only when it holds the client's log as a plain file and
    // no link leads there: from the data folder for a folder inside it, from
    // the file system's root for one elsewhere.
    std::string way = fixPath(folder, true) + "k9log.dat";
    std::string root;
    if (!platform::inside::lexicallyInside(way)) {
        const std::string native = platform::toNative(way);
        // A path that is not absolute, or is the bare root, cannot be walked from the root and
        // counts as no data.
        if (native.size() < 2 || native.front() != '/') return false;
        root = "\\";
        // The leading slash goes and the separators become those of suite paths:
        // "/srv/one/k9log.dat" is walked from the root as "srv\one\k9log.dat".
        way = native.substr(1);
        std::replace(way.begin(), way.end(), '/', '\\');
    }
    // The folder stays held open while the log is looked up in it, so both steps concern the same
    // folder.
    platform::native::HeldFolder held;
    std::string name;
    return platform::inside::openParent(root, way, false, &held, &name) == 0 &&
           platform::inside::kindAt(held, name) == platform::inside::Kind::File;
}

void addSCBackupFileList(BkNames& list) {
    append(list, {"HVACCESS.DAT", "HVACCESS.IDX", "HVCFG.DAT", "HVCONFIG.DAT", "HVCONFIG.IDX", "HVFIRM.DAT",
                  "HVSUPPRT.DAT", "HVSUPPRT.IDX", "HVUSER.DAT", "HVUSER.IDX", "QUIKDATE.DAT"});
}

void addWBBackupFileList(BkNames& list) {
    append(list, {"W9*.DAT", "W9*.IDX", "*.W9D", "*.W9L", "*.W9R", "*.TLX", "VANT_KQ3.DTA", "*.PC"});
}

void addKQBackupFileList(BkNames& list, KQFileListObj* catalogue, bool leaveOutReports) {
    // Without a catalogue the fixed names are left out too, not just the ones the catalogue
    // supplies.
    if (!catalogue) return;
    // removeKQArcFilesFromList looks for exactly these two spellings; a change here must be made
    // there as well.
    list.push_back(std::string("KQArc") + "*.DAT");
    list.push_back(std::string("KQArc") + "*.IDX");
    append(list, {"KQBR.DAT", "KQHDAY.DAT", "KQHDAYD.DAT", "KQSYSTEM\\KQIMPDFN.DAT", "KQSYSTEM\\KQIMPDFN.IDX",
                  "KQSYSTEM\\KQIMPTFM.DAT", "KQSYSTEM\\KQIMPTFM.IDX", "KQSYSTEM\\KQSYNCW9.DAT",
                  "KQSYSTEM\\KQSYNCW9.IDX", "KQSYSTEM\\KQXREF.DAT", "KQSYSTEM\\KQXREF.IDX",
                  "KQSYSTEM\\COIEXCLD.TXT"});
    if (!leaveOutReports) append(list, {"KQREPORT\\KQRW.TOC", "KQREPORT\\*.RW"});
    list.emplace_back("WKQ3LST.DAT");
    // The catalogue gives names with their folder but no extension, and each stands for a data
    // file and its index.
    for (int32_t area = 0; area < catalogue->aopCount(); ++area) {
        for (int32_t file = 0; file < catalogue->aopFileCnt(area); ++file) {
            const std::string full = catalogue->aopFullName(area, file);
            list.push_back(full + ".DAT");
            list.push_back(full + ".IDX");
        }
    }
    list.push_back(std::string("hvemxref") + ".DAT");
    list.push_back(std::string("hvemxref") + ".IDX");
    append(list, {"*.TLX", "*.DKD"});
}

// Not a strict opposite of the backup list: KQSYSTEM\COIEXCLD.TXT stands on both.
void addKQNonBackupFileList(BkNames& list) {
    append(list, {"KQSYSTEM\\COIMAIN.IDX", "KQSYSTEM\\COIPHON.IDX", "KQSYSTEM\\COIMAINW.IDX",
                  "KQSYSTEM\\COIPHONW.IDX", "KQSYSTEM\\COIEXCLD.TXT", "KQSYSTEM\\COIALPHA.DAT",
                  "KQSYSTEM\\COISTEM.DAT"});
}

// addFileNames leaves the client list out when the backup covers ledger clients alone.
void addGLBackupCommonFiles(BkNames& list, bool withClientList) {
    if (withClientList) append(list, {"K9CLIENT.DAT", "K9CLIENT.IDX", "K9CONFIG.DAT"});
    append(list, {"GLRWDEF.TOC", "*.GRW"});
}

void addGLBackupClientFiles(const std::string& folderIn, BkNames& list) {
    std::string folder = folderIn;
    // "GL\ONE" and "GL\ONE\" both give "GL\ONE\K9MSTR.DAT". An empty folder stays empty, since a
    // separator in front would change a relative name.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    for (const char* n :
         {"K9ACCRUL.DAT", "K9ACCRUL.IDX", "K9ASCCFG.DAT", "K9BOSS.DAT",   "K9DEPT.DAT",   "K9DEPT.IDX",
          "K9DFIC76.LOG", "K9GRTPLN.DAT", "K9LOG.DAT",    "K9JNLDEP.DAT", "K9JNLDEP.IDX", "K9JRMSTR.DAT",
          "K9JRMSTR.IDX", "K9MSTR.DAT",   "K9MSTR.IDX",   "K9PENCFG.DAT", "K9RECACT.DAT", "K9RECUR.DAT",
          "K9RECUR.IDX",  "K9TRANS.DAT",  "K9TRANS.IDX",  "K9VERIF.DAT",  "K9VERIF.IDX",  "KDRASCII.DAT",
          "KDRPAY.DTA",   "KDRPEN.DTA",   "JORPAY.IN",    "*.GLD"})
        list.push_back(folder + n);
}

// Takes each undeleted client that has data, whereas addFileNames takes the clients chosen in
// glClients.
void addGLBackupFileList(BkNames& list) {
    addGLBackupCommonFiles(list, true);
    for (const BkGLClient& c : glClientList()) {
        if (c.deleted) continue;
        const std::string folder = fixPath(c.folder, true);
        if (glClientHasData(folder)) addGLBackupClientFiles(folder, list);
    }
}

void addTRBackupFileList(BkNames& list, bool withBillingFiles) {
    append(list, {"F9*.DAT", "F9*.IDX"});
    // The WB list holds the same two patterns. Whoever joins the lists must drop the doubles, as
    // addFileName does.
    if (withBillingFiles) append(list, {"W9*.DAT", "W9*.IDX"});
    list.emplace_back("*.TRD");
}

void addAPBackupFileList(BkNames& list) { append(list, {"Q9*.DAT", "Q9*.IDX", "*.APD"}); }

void APCtreeFiles(BkNames& list) {
    appendPairs(list, {"q9bank", "q9chkvod", "q9invgl", "q9invoic", "q9mscvnd", "q9recgl", "q9recur",
                       "q9vendor", "q9verif"});
}

void KQCtreeFiles(BkNames& list, KQFileListObj* catalogue) {
    list.push_back(std::string("KQArc") + "0.idx");
    // The numbered names are made up without looking at the disk: 12 gives "KQArc12.dat" and
    // "KQArc12.idx", 510 names in all. The longest has 12 characters, well within the buffer.
    for (int n = 1; n <= 255; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%d%s", "KQArc", n, ".dat");
        list.emplace_back(name);
        std::snprintf(name, sizeof name, "%s%d%s", "KQArc", n, ".idx");
        list.emplace_back(name);
    }
    appendPairs(list, {"kqimpdfn", "kqimptfm", "kqsyncw9", "kqxref"});
    // Unlike the backup list, this one goes on without a catalogue and merely lacks its names.
    // They are asked for without their folder because the filter compares bare file names.
    if (catalogue) {
        for (int32_t area = 0; area < catalogue->aopCount(); ++area) {
            for (int32_t file = 0; file < catalogue->aopFileCnt(area); ++file) {
                const std::string name = catalogue->aopFileName(area, file);
                list.push_back(name + ".dat");
                list.push_back(name + ".idx");
            }
        }
    }
    appendPairs(list, {"hvemxref"});
    // For these the index alone is listed, so appendPairs would add data names that do not belong
    // here.
    append(list, {"coimain.idx", "coiphon.idx", "coimainw.idx", "coiphonw.idx"});
}

void GLCtreeFiles(BkNames& list) {
    appendPairs(list,
                {"k9accrul", "k9dept", "k9jnldep", "k9jrmstr", "k9mstr", "k9recur", "k9trans", "k9verif"});
}

void SCCtreeFiles(BkNames& list) {
    append(list, {"hvaccess.dat", "hvaccess.idx", "hvconfig.dat", "hvconfig.idx", "hvuser.dat", "hvuser.idx",
                  "hvsupprt.dat", "hvsupprt.idx"});
}

void WBCtreeFiles(BkNames& list) {
    appendPairs(list, {"w9q9cost", "w9arch",   "w9averif", "w9bfreq",  "w9billto", "w9cat",    "w9catpr",
                       "w9ccauth", "w9client", "w9clntct", "w9clrate", "w9cntact", "w9cost",   "w9costrt",
                       "w9cprod",  "w9cstver", "w9empl",   "w9emplpr", "w9emplra", "w9fee",    "w9feever",
                       "w9fndver", "w9fund",   "w9glamap", "w9ldgal",  "w9ledger", "w9loc",    "w9macro",
                       "w9mrchnt", "w9note",   "w9pymt",   "w9pytver", "w9qbpymt", "w9rverif", "w9overif",
                       "w9seccas", "w9split",  "w9stcode", "w9stdtal", "w9stmtdt", "w9stnote", "w9strack",
                       "w9etmplt", "w9sverif", "w9synckq", "w9f9clnt", "w9f9ledg", "w9tbbudg", "w9tbcode",
                       "w9tcode",  "w9tprod",  "w9tverif", "w9uverif", "w9vverif", "w9wverif", "w9stracv"});
}

void TRCtreeFiles(BkNames& list) {
    appendPairs(list, {"f9bank", "f9chkvod", "f9mstr", "f9payee", "f9trans", "f9verif"});
}

void getCtreeFileList() {
    // Cleared first, so that a repeated call does not double the names.
    gCtreeFiles.clear();
    std::unique_ptr<KQFileListObj> catalogue;
    // Only an existing catalogue is read: opening one that is missing would make it.
    if (hvFileExists("wkq3lst.dat") && gv->gvKQInstalled) catalogue = std::make_unique<KQFileListObj>();
    // The systems are added whether installed or not; the installation flag matters just for the
    // catalogue.
    APCtreeFiles(gCtreeFiles);
    KQCtreeFiles(gCtreeFiles, catalogue.get());
    GLCtreeFiles(gCtreeFiles);
    SCCtreeFiles(gCtreeFiles);
    WBCtreeFiles(gCtreeFiles);
    TRCtreeFiles(gCtreeFiles);
}

// This is the list itself, not a copy: the next getCtreeFileList changes it under a caller that
// still holds the reference.
const BkNames& ctreeFileList() { return gCtreeFiles; }

bool FileIterFilter_Ctree::isMatch(const std::string&, const std::string& name, const FindData& data) {
    if (data.attributes & 0x10) return false;
    // A quick look at the extension spares other files the walk through the whole list.
    const std::string ext = lower(extension(name));
    if (ext.find(".dat") == std::string::npos && ext.find(".idx") == std::string::npos) return false;
    const std::string n = lower(name);
    // Both sides are lowered because the list itself mixes cases, as in "KQArc12.dat".
    for (const std::string& entry : gCtreeFiles)
        if (lower(entry) == n) return true;
    return false;
}
