/*
 * Turns the names, phones and addresses held in client records into contacts, reusing a contact
 * where the data agree, and writes bill-to records when a new bill-to file is open.
 * processClientFile gathers clients with equal Client_ID into a sort file; processSortFile reads
 * each group back, has getRelPtyRecord find or add the contacts, and stores the results under the
 * client's sequence number. The cache of used contacts and the categories last for one group, the
 * notes on numbered keys for all groups. Searching, comparing and updating share the contact
 * file's one record buffer, so their order matters.
 */
#include "rules/contactbuild.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "billing/billto.h"
#include "billing/contact.h"
#include "conversion/convassert.h"
#include "conversion/convlog.h"
#include "conversion/convpage.h"
#include "conversion/hvconv.h"
#include "engine/errors.h"
#include "files/hvfileutil.h"
#include "practice/kqcatalogview.h"
#include "practice/kqcontact.h"
#include "practice/kqfile.h"
#include "records/basefld.h"
#include "records/ctfile.h"
#include "records/ctrec.h"
#include "records/cttrans.h"
#include "records/filedef.h"
#include "records/genericfile.h"
#include "records/flddef.h"
#include "records/syncfile.h"
#include "rules/contactsort.h"
#include "runtime/fmt.h"
#include "runtime/hvstring.h"

namespace {

std::string upper(const std::string& text) {
    HVString s(text);
    s.MakeUpper();
    return s;
}

std::string leftTrimmed(const std::string& text) {
    HVString s(text);
    s.TrimLeft();
    return s;
}

std::string textOf(CtRecObj& rec, const char* field) {
    BaseFld* fld = rec.fldPtr(field);
    const char* text = fld ? fld->cvtToStr() : nullptr;
    return text ? text : "";
}

std::string trimmed(const std::string& text) {
    HVString s(text);
    s.Trim();
    return s;
}

// The definition version stored in a data file, "" when it does not open.
std::string storedDefVersion(const std::string& base) {
    GenericCtFileObj file(base, nullptr, CT_OPEN_TOLERANT_FLAG);
    return file.isOpen() && file.fileDef() ? file.fileDef()->getDefVersion() : std::string();
}

// The practice contact file takes mirrored contacts only once it is version 16.
bool practiceContactsConverted() {
    // A missing catalog, file or version counts as not converted.
    KQCatalogView* catalog = kqCatalog();
    if (!catalog) return false;
    const std::string name = catalog->aopFullName(0, KQ_FILE_RELATE);
    if (name.empty() || !hvFileExists(name + ".dat")) return false;
    const std::string version = storedDefVersion(name);
    return !version.empty() && std::atoi(version.c_str()) >= 16;
}

// Gives the field only when Comments is a memo; a field of that name with another type is treated
// as absent.
BaseFld* memoComments(CtFileObj& file) {
    const FldDefObj* f = file.fileDef() ? file.fileDef()->searchFldName("Comments") : nullptr;
    return f && f->type == MEMOTEXT && file.rec() ? file.rec()->fldPtr("Comments") : nullptr;
}

// While the conversion runs the client files are still in their old form:
// they take their contact data from the name maps, so a changed contact
// rewrites no client.
class ConvPracticeContactFile : public KQRelPtyFileObj {
public:
    using KQRelPtyFileObj::KQRelPtyFileObj;
    void updateDependentVirtBufs() override {}
};

class ConvBillingContactFile : public ContactFileObj {
public:
    using ContactFileObj::ContactFileObj;
    void updateDependentVirtBufs(CtRecObj*) override {}
};

}  // namespace

// ---------------------------------------------------------------- cache

void RelPtyCache::add(const std::string& key, uint32_t seqNo) {
    // Keys are kept in upper case, so names differing only in case share a list. Each contact is
    // listed once, in order of first use, which is the order getRelPtyRecord tries them in.
    std::vector<uint32_t>& list = map_[upper(key)];
    for (uint32_t s : list)
        if (s == seqNo) return;
    list.push_back(seqNo);
}

bool RelPtyCache::lookup(const std::string& key, std::vector<uint32_t>& seqNos) const {
    // Emptied first, so a failed lookup leaves no numbers of an earlier one.
    seqNos.clear();
    const auto it = map_.find(upper(key));
    if (it == map_.end()) return false;
    seqNos = it->second;
    return true;
}

// ---------------------------------------------------------------- builder

ContactConvObj::ContactConvObj(CtFileObj* contactFile, CtFileObj* practiceContactFile, ConvLog* log)
    : log_(log) {
    // Here the files belong to the caller: no bulk update is begun and no bill-to file is opened.
    rpFile = contactFile;
    kqRelPtyFile = practiceContactFile;
    setupSelector();
}

ContactConvObj::ContactConvObj(int systemId, ConvLog* log) : log_(log) {
    if (!CONV_CHECK(systemId == PRACTICE_SYSTEM || systemId == BILLING_SYSTEM,
                    "systemId == KQ_SYSTEMID || systemId == W9_SYSTEMID"))
        return;
    if (systemId == PRACTICE_SYSTEM) {
        auto contacts = std::make_unique<ConvPracticeContactFile>(0);
        // Contacts made here are carried to billing by the billing run itself.
        contacts->syncCount = 0;
        if (contacts->isOpen()) {
            // Both categories must be in the list before writeCategories gives them to contacts.
            // The list is sorted and stored only when a name was added.
            HVString list(contacts->RPCatList());
            if (list.unionTokens('|', "Client|Client Contact")) {
                list.alphaSortTokens('|', false, false);
                CtTransProc transaction;
                contacts->RPCatList(list);
                if (!transaction.commit()) CtTransProc::reportFailedCommit();
            }
        }
        ownContactFile_ = std::move(contacts);
    } else {
        auto contacts = std::make_unique<ConvBillingContactFile>(0);
        // Only with a practice file in the new layout is kqRelPtyFile set; without it the steps
        // that mark or categorize practice contacts find no file and do nothing.
        if (practiceContactsConverted()) {
            auto practice = std::make_unique<ConvPracticeContactFile>(0);
            practice->syncCount = 0;
            ownPracticeFile_ = std::move(practice);
            kqRelPtyFile = ownPracticeFile_.get();
        } else {
            contacts->syncCount = 0;
        }
        // A bill-to file already in the version-16 layout is not read as the
        // old one.
        if (hvFileExists("w9billto.dat") && gvConvManager &&
            std::atoi(storedDefVersion("w9billto").c_str()) < 16) {
            // The old file is moved before the new one is opened below. If the move fails
            // billtoFile_ stays empty, and writeBilltos then writes just the default record of
            // each client.
            oldBilltoName_ = gvConvManager->moveToTempFile("w9billto");
            if (!oldBilltoName_.empty()) billtoFile_ = std::make_unique<BilltoFileObj15>(oldBilltoName_, 0);
        }
        newBilltoFile_ = std::make_unique<BilltoFileObj>(nullptr, 0);
        newBilltoFile_->startBigUpdate(false);
        ownContactFile_ = std::move(contacts);
    }
    rpFile = ownContactFile_.get();
    bulkFile_ = dynamic_cast<SyncFileObj*>(rpFile);
    // The destructor ends this bulk update.
    if (bulkFile_) bulkFile_->startBigUpdate(false);
    setupSelector();
}

void ContactConvObj::setupSelector() {
    if (!CONV_CHECK(rpFile != nullptr, "rpFile")) return;
    rpRec = rpFile->rec();
    CONV_CHECK(rpRec != nullptr, "rpRec");
    if (rpFile->currentIndex() != 1) rpFile->setIndex(1);
    commentsFld = memoComments(*rpFile);
    const FileDefObj* def = rpFile->fileDef();
    // This field and commentsFld belong to rpRec, so they show whichever contact was read last,
    // and they are valid only as long as the contact file object lives.
    doNotSyncFld = def && rpRec && def->searchFldName("Do_Not_Sync") ? rpRec->fldPtr("Do_Not_Sync") : nullptr;
}

ContactConvObj::~ContactConvObj() {
    // bulkFile_ points into ownContactFile_, so the bulk update must end before that object is
    // released.
    if (bulkFile_) bulkFile_->endBigUpdate();
    ownContactFile_.reset();
    ownPracticeFile_.reset();
    billtoFile_.reset();
    // The old bill-to file set aside stays until the client records are
    // copied (the billing manager deletes it then): a run that ends before
    // runs this pass again from it.
    if (newBilltoFile_) newBilltoFile_->endBigUpdate();
    newBilltoFile_.reset();
    usedRelPtyCache.clear();
    categoryMap.clear();
}

void ContactConvObj::addToUsedRelPtyMap(const std::string& key, uint32_t seqNo) {
    // Number 0 means that no contact was found or added, so there is nothing to remember.
    if (seqNo > 0) usedRelPtyCache.add(key, seqNo);
}

// The bits add up: a contact that serves as client and as contact person in one group gets both
// categories.
void ContactConvObj::addToCategoryMap(const std::string& key, uint32_t bit) { categoryMap[key] |= bit; }

// Adds a note of a client's value to the current contact's comments, in memory only; the caller
// must save the record. False means an empty argument or a note already there.
bool ContactConvObj::appendToComments(const std::string& field, const std::string& value) {
    if (field.empty() || value.empty()) return false;
    // For client 1001 with the field "Home_Phone" and the value "555-0100" the note is
    // "[Client_ID=1001; Home_Phone=555-0100]". The whole note is searched for below, so a repeated
    // pass does not add it twice.
    const std::string note =
        fmt("[%s=%s; %s=%s]", "Client_ID", leftTrimmed(clientId).c_str(), field.c_str(), value.c_str());
    if (commentsFld) {
        const char* stored = commentsFld->cvtToStr();
        // A copy, because the text returned belongs to the field that is about to be set.
        const std::string comments = stored ? stored : "";
        if (comments.empty())
            commentsFld->cvtFromStr(note.c_str());
        else if (comments.find(note) != std::string::npos)
            return false;
        else
            commentsFld->cvtFromStr(fmt("%s\r\n%s", comments.c_str(), note.c_str()).c_str());
    }
    return true;
}

// Works on the practice file's own record, so the contact in rpRec stays as it is. With
// onlyWhenSet the value is written only over a "Y".
void ContactConvObj::setPracticeDoNotSync(const std::string& rpKey, const char* value, bool onlyWhenSet) {
    auto* practice = dynamic_cast<KQRelPtyFileObj*>(kqRelPtyFile);
    if (!practice || !practice->rec() || !practice->searchRelPty(rpKey.c_str())) return;
    BaseFld* fld = practice->rec()->fldPtr("Do_Not_Sync");
    if (!fld) return;
    if (onlyWhenSet) {
        const char* now = fld->cvtToStr();
        if (!now || HVString(now).CompareNoCase("Y") != 0) return;
    }
    fld->cvtFromStr(value);
    practice->updateRecord();
}

int ContactConvObj::addContact(const ContactInfo& ci, int n) {
    const int added = ContactSelector::addContact(ci, n);
    // With n above 0 the plain name was already taken, so this is a further party of the same
    // name. Its practice counterpart is marked as not to be synchronized, as is that of an
    // inactive client.
    if (added == 1 && (n > 0 || clientInactive) && kqRelPtyFile)
        setPracticeDoNotSync(textOf(*rpRec, "RP_Key"), "Y", false);
    return added;
}

// Finds the contact for one party in three stages: the contacts already used for this name in the
// group, then the name's numbered keys in the file, and last a new contact. Returns its sequence
// number, or 0 for none, and leaves rpRec on it; result receives the key and the address, e-mail
// and phone field choices.
uint32_t ContactConvObj::getRelPtyRecord(ContactInfo& ci, RelPtyResult* result, bool keepName) {
    if (!result) return 0;
    result->rpKey.clear();
    result->addrNo = -1;
    result->emailNo = -1;
    if (ci.key.empty()) return 0;
    if (!CONV_CHECK(rpFile != nullptr, "rpFile") || !CONV_CHECK(rpRec != nullptr, "rpRec")) return 0;

    uint32_t found = 0;
    uint32_t firstCached = 0;
    // mayAdd is cleared for a firm whose name was already used in this group. takenByKey tells a
    // contact found through its key from one found in the cache or newly added.
    bool mayAdd = true;
    bool takenByKey = false;
    std::map<std::string, uint32_t> triedKeys;
    RelPtyResult& res = *result;

    std::vector<uint32_t> cached;
    if (usedRelPtyCache.lookup(ci.key, cached)) {
        for (uint32_t seq : cached) {
            if (!rpFile->readSeqNo(seq)) continue;
            // Only a client's own party has its address compared; a contact person counts as
            // number 0. A negative number means that no address fits.
            res.addrNo = ci.isClient ? getAddressNumberFromRelPty(ci) : 0;
            if (res.addrNo >= 0) {
                const int c = compareRelPtyPhoneFields(ci, res);
                // A conflict alone rules the contact out, but not when some other value is equal.
                if (!(c & CONFLICT) || (c & EQUAL)) {
                    updateRelPtyPhoneFields(ci);
                    noteContact(seq);
                    found = seq;
                    break;
                }
                // A firm keeps the contact despite conflicting phones, but nothing is merged into
                // it.
                if (!ci.isPerson) {
                    found = seq;
                    break;
                }
            }
            // The key is remembered so the search by key does not try this contact again. The
            // first one rejected is the fallback for a firm that may not add another.
            triedKeys[textOf(*rpRec, "RP_Key")] = seq;
            if (firstCached == 0) firstCached = seq;
        }
        if (!ci.isPerson) mayAdd = false;
    }

    // The contact at the current key is the same party: merged and taken.
    const auto takeCurrent = [&]() {
        res.addrNo = ci.isClient ? getAddressNumberFromRelPty(ci) : 0;
        if (res.addrNo < 0) return false;
        const int c = compareRelPtyPhoneFields(ci, res);
        bool take = false;
        bool merge = false;
        // With an address number above 0 the contact is taken unless there is a conflict with
        // nothing equal. With number 0 the address proves nothing, so merging needs an equal
        // value. A party with nothing to compare, or a firm, still takes the contact but leaves
        // its fields alone.
        if (res.addrNo > 0) {
            take = merge = !(c & CONFLICT) || (c & EQUAL);
        } else if (c & EQUAL) {
            take = merge = true;
        } else if (c == OURS_EMPTY || !ci.isPerson) {
            take = true;
        }
        if (!take) return false;
        found = rpRec->sequenceNo();
        if (merge) {
            updateRelPtyPhoneFields(ci);
            noteContact(found);
        }
        takenByKey = true;
        return true;
    };

    // The name's first keys are read one by one. Of a name borne by more
    // parties, with an address only a contact with an equal address block,
    // and for a person with something to compare only one with an equal
    // phone, e-mail address or web page, can be the same party: of the
    // further keys just those are read, then the keys go on from the first
    // one not in the file. A firm, or a person with nothing to compare, takes
    // the first key not tried already.
    int n = 0;
    // Ends with a contact taken or at the first key not in the file; in the second case n is the
    // number for the new contact.
    for (; found == 0; ++n) {
        if (n == kKeysReadOneByOne) {
            const bool byAddress = ci.isClient && !ci.addressEmpty();
            // A negative value means not asked yet; the answer holds for the whole run.
            if (matchFields_ < 0) matchFields_ = matchFieldsPresent() ? 1 : 0;
            const std::vector<std::string> values = matchFields_ == 1 && (byAddress || ci.isPerson)
                                                        ? matchValues(ci, byAddress)
                                                        : std::vector<std::string>();
            if (!values.empty()) {
                // The first number not in the file, counted from where reading one by one stops.
                // If it is 40 and the values point to keys 31 and 35, just those two are read; if
                // neither fits, the search goes on at 40 and a new contact gets that number.
                const int32_t known = keysInFile(ci.key);
                for (int32_t k : keysSharing(ci.key, values, known)) {
                    // The notes are only hints, since hashes can coincide and values can have
                    // changed, so the contact is read and compared in full.
                    const std::string candidate = makeUniqueRelPtyKey(ci.key, k);
                    if (triedKeys.count(candidate) || !searchRelPty(candidate)) continue;
                    if (takeCurrent()) {
                        n = k;
                        break;
                    }
                }
                if (found != 0) break;
                n = known;
            }
        }
        const std::string candidate = makeUniqueRelPtyKey(ci.key, n);
        // A rejected key does exist, so it must not be mistaken for the end of the name's keys.
        if (triedKeys.count(candidate)) continue;
        if (!searchRelPty(candidate)) break;
        if (takeCurrent()) break;
    }

    if (found == 0) {
        if (!mayAdd) {
            // For a firm none of whose contacts fitted, the first contact used in the group stands
            // in, so that no second one is made. Address number -1 records that no address
            // matched.
            if (firstCached != 0 && rpFile->readSeqNo(firstCached)) {
                found = firstCached;
                // The phone field names follow the contact now chosen.
                compareRelPtyPhoneFields(ci, res);
                res.addrNo = -1;
                res.emailNo = 1;
            }
        } else if (addContact(ci, n) == 1) {
            found = rpRec->sequenceNo();
            res.addrNo = getAddressNumberFromRelPty(ci);
            compareRelPtyPhoneFields(ci, res);
        } else {
            // Another contact's key may still be in the record buffer: the
            // client keeps its own text instead.
            if (log_)
                log_->writeConvLog(
                    fmt("Client %s: the contact \"%s\" could not be added (error %d); the client "
                        "keeps the name as text.",
                        leftTrimmed(clientId).c_str(), makeUniqueRelPtyKey(ci.key, n).c_str(),
                        int(rpFile->lastError())),
                    true);
            res.rpKey.clear();
            res.addrNo = -1;
            res.emailNo = -1;
            return 0;
        }
    }
    // Still 0 when a firm was in the cache but its contact could not be read again.
    if (found == 0) {
        res.rpKey.clear();
        return 0;
    }

    // An active client that takes the contact with the plain name ends its "Y" mark, here or in
    // the practice file. Numbered contacts and inactive clients leave the mark as it is.
    if (takenByKey && n == 0 && !clientInactive) {
        if (doNotSyncFld) {
            const char* mark = doNotSyncFld->cvtToStr();
            if (mark && HVString(mark).CompareNoCase("Y") == 0) {
                doNotSyncFld->cvtFromStr("N");
                rpFile->updateRecord();
            }
        } else if (kqRelPtyFile) {
            setPracticeDoNotSync(textOf(*rpRec, "RP_Key"), "N", true);
        }
    }
    // Read from the record rather than from ci, because a numbered key differs from the party's
    // own.
    res.rpKey = textOf(*rpRec, "RP_Key");
    // An existing name is never replaced; only an empty one is filled in.
    if (!keepName && textOf(*rpRec, "Name").empty() && !ci.name.empty()) {
        rpRec->fldRef("Name").cvtFromStr(ci.name.c_str());
        rpFile->updateRecord();
    }
    return found;
}

// ---------------------------------------------------------------- same-name parties

namespace {

// The zero byte keeps the two parts apart: "AB" with "C" and "A" with "BC" would otherwise hash
// alike. Equal hashes of different values cost only an extra read, as the contact found is
// compared again.
uint64_t valueHash(const std::string& name, const std::string& value) {
    std::string both;
    both.reserve(name.size() + 1 + value.size());
    both.append(name).append(1, '\0').append(value);
    return std::hash<std::string>{}(both);
}

}  // namespace

// Returns the first number of the name not in the file, noting the values of each contact passed.
// The number is kept between calls: after 20, with a contact added at 20 since, the next call
// reads only key 20 and then finds 21 missing. It moves the contact file's record, so callers must
// search again afterwards.
int32_t ContactConvObj::keysInFile(const std::string& name) {
    const auto [it, added] = keysInFile_.try_emplace(name, kKeysReadOneByOne);
    int32_t& known = it->second;
    while (searchRelPty(makeUniqueRelPtyKey(name, known))) {
        const uint32_t seqNo = rpRec->sequenceNo();
        // The note holds the address of the map's own key, so entries of keysInFile_ must not be
        // erased while these notes are in use.
        keysOfContact_.emplace(seqNo, std::make_pair(&it->first, known));
        noteContactAt(&it->first, known, storedMatchValues());
        ++known;
    }
    return known;
}

// After a merge this adds the contact's new values under the keys it is known by. A contact
// keysInFile has not read yet is skipped, as its values are noted when it is read. Earlier values
// are not taken out.
void ContactConvObj::noteContact(uint32_t seqNo) {
    const auto [first, last] = keysOfContact_.equal_range(seqNo);
    if (first == last) return;
    const std::vector<std::string> values = storedMatchValues();
    for (auto it = first; it != last; ++it) noteContactAt(it->second.first, it->second.second, values);
}

void ContactConvObj::noteContactAt(const std::string* name, int32_t n,
                                   const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const uint64_t hash = valueHash(*name, value);
        const auto [first, last] = keysByValue_.equal_range(hash);
        // The container allows equal pairs, so a repeated note has to be kept out here.
        bool noted = false;
        for (auto it = first; it != last && !noted; ++it) noted = it->second == n;
        if (!noted) keysByValue_.emplace(hash, n);
    }
}

std::vector<int32_t> ContactConvObj::keysSharing(const std::string& name,
                                                 const std::vector<std::string>& values,
                                                 int32_t known) const {
    std::vector<int32_t> keys;
    for (const std::string& value : values) {
        const auto [first, last] = keysByValue_.equal_range(valueHash(name, value));
        // A number at or beyond known can come from another name with the same hash and is
        // dropped.
        for (auto it = first; it != last; ++it)
            if (it->second < known) keys.push_back(it->second);
    }
    // Sorted so that the lowest key is tried first, with a contact sharing several values listed
    // once: 35, 31, 35 becomes 31, 35.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// ---------------------------------------------------------------- the pass

void ContactConvObj::processClientFile(CtFileObj* clientFile, RelPtyNameMap* clientNames,
                                       RelPtyNameMap* contactNames) {
    if (!CONV_CHECK(clientFile != nullptr, "clientFile") ||
        !CONV_CHECK(clientNames != nullptr, "pClientNameMap") ||
        !CONV_CHECK(contactNames != nullptr, "pContactNameMap") || !clientFile->rec())
        return;
    const int previousIndex = clientFile->setIndex(1);
    if (gvLastPage) {
        gvLastPage->setFilePhases(1);
        gvLastPage->setPhaseTotal(int32_t(clientFile->recordCount()));
        gvLastPage->startPhase();
    }
    // Sets sortKeyLen, on which the key buffer here and the one in processSortFile depend.
    setSortLengths(*clientFile->fileDef());
    if (!CONV_CHECK(sortKeyLen > 0, "sortKeyLen > 0")) return;
    ContactConvSortFile sortFile;
    std::vector<char> key(static_cast<size_t>(sortKeyLen));
    clientNames->clear();
    contactNames->clear();

    int32_t count = 0;
    int32_t inGroup = 0;
    bool havePrevious = false;
    HVString previousId;
    // A group is processed when the next id appears or the file ends. For the ids A, A, B, group A
    // is processed on reading B, and group B on the step that finds no more. An empty file leaves
    // at once without processing anything.
    for (bool more = clientFile->stepRecord(CT_FIRST);; more = clientFile->stepRecord(CT_NEXT)) {
        const std::string id = more ? textOf(*clientFile->rec(), "Client_ID") : std::string();
        if (!havePrevious) {
            previousId = id;
            havePrevious = true;
        } else if (!more || previousId.CompareNoCase(id) != 0) {
            if (inGroup > largestGroup) largestGroup = inGroup;
            // Must run before the current client's key is added, as that client already belongs to
            // the next group.
            processSortFile(&sortFile, count, clientNames, contactNames);
            previousId = id;
            sortFile.resetFile();
            inGroup = 0;
        }
        if (!more) break;
        ++count;
        ++inGroup;
        if (gvLastPage) gvLastPage->stepConvProg(count);
        ClientMemRecObj m(*clientFile->rec());
        m.makeKey(key.data());
        sortFile.addSortKey(key.data(), int32_t(m.seqNo));
    }
    clientFile->setIndex(previousIndex);
}

void ContactConvObj::processSortFile(ContactConvSortFile* sortFile, int32_t count, RelPtyNameMap* clientNames,
                                     RelPtyNameMap* contactNames) {
    if (!CONV_CHECK(sortFile != nullptr, "pSortFile") || !CONV_CHECK(sortKeyLen > 0, "sortKeyLen > 0"))
        return;
    std::vector<char> key(static_cast<size_t>(sortKeyLen));
    // Contacts are reused by name alone only within one Client_ID; the next group starts with an
    // empty cache and has to find them through their keys.
    usedRelPtyCache.clear();
    categoryMap.clear();
    while (sortFile->stepRecord(key.data()) != 0) {
        if (gvLastPage) gvLastPage->stepConvProg(count);
        ClientMemRecObj m;
        // The client's data come out of the sort key itself, so the client file is not read again
        // and keeps its position.
        m.fromKey(key.data(), false);
        // Set before any contact is looked up: the notes, the log lines, the sync marks and the
        // bill-to records all refer to the current client through these two members.
        clientId = m.clientId;
        clientInactive = m.inactive;
        ContactInfo a;
        ContactInfo b;
        m.loadContactInfo(a, true);
        m.loadContactInfo(b, false);
        const bool starred = !m.contact.empty() && m.contact[0] == '*';
        bool attention = false;
        if (b.key.empty()) {
            // No contact person: the client's own contact carries the e-mail.
            b.key = a.key;
            b.name = a.name;
            b.isClient = true;
            // The client takes over all of the second block's data under its own name. Clearing
            // the key afterwards marks that there is no contact person, while the phones and
            // e-mail address stay in b for the test below.
            a = b;
            b.key.clear();
        } else if (!starred) {
            attention = true;
        }
        RelPtyResult res;
        // A secured client gets no contact and no entry in either map.
        if (!m.secureClient) {
            // Phones or an e-mail address without a contact person are resolved under the client's
            // name. The client's own lookup below then meets that contact in the cache.
            if (b.key.empty() && (!b.phone1.empty() || !b.phone2.empty() || !b.phone3.empty() ||
                                  !b.phone4.empty() || !b.email.empty())) {
                b.key = a.key;
                b.name = a.name;
                b.isClient = true;
            }
            if (!b.key.empty()) {
                const uint32_t seq = getRelPtyRecord(b, &res, false);
                addToUsedRelPtyMap(b.key, seq);
                if (seq != 0) {
                    addToCategoryMap(res.rpKey, CAT_CONTACT);
                    (*contactNames)[m.seqNo] = res;
                }
            } else {
                // With neither a person nor data, the entry has an empty key and the four usual
                // phone fields, so the map still holds a result for this client.
                res.addrNo = 0;
                res.emailNo = 0;
                res.phoneFld = {"Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"};
                res.rpKey.clear();
                (*contactNames)[m.seqNo] = res;
            }
            if (!a.key.empty()) {
                const uint32_t seq = getRelPtyRecord(a, &res, false);
                addToUsedRelPtyMap(a.key, seq);
                if (seq != 0) {
                    addToCategoryMap(res.rpKey, CAT_CLIENT);
                    (*clientNames)[m.seqNo] = res;
                }
            }
        }
        if (newBilltoFile_) writeBilltos(m, a, attention, res);
    }
    writeCategories();
}

// Writes record 0, the default billing address, for each client, and record 1 only when an old
// bill-to record is found that holds something to keep. res is overwritten by the lookup for
// record 1.
void ContactConvObj::writeBilltos(const ClientMemRecObj& m, const ContactInfo& client, bool attention,
                                  RelPtyResult& res) {
    CtRecObj* rec = newBilltoFile_->rec();
    if (!CONV_CHECK(rec != nullptr, "newBilltoRec")) return;
    rec->initializeRecord();
    rec->fldRef("Client_ID").cvtFromStr(clientId.c_str());
    rec->fldRef("Record_No").cvtFromStr("0");
    rec->fldRef("Description").cvtFromStr("Default Billing Address for this Matter");
    rec->fldRef("Attn_Sw").cvtFromStr(attention ? "Y" : "N");
    rec->fldRef("Attn_Type").cvtFromStr("C");
    // Works together with the switch of record 1 below: code Y prints only record 1, N only record
    // 0, and any other code both.
    rec->fldRef("Print_Sw").cvtFromStr(m.billToCode == 'Y' ? "N" : "Y");
    rec->fldRef("Addr_No").cvtFromStr("0");
    addBillto();

    auto* old = dynamic_cast<BilltoFileObj15*>(billtoFile_.get());
    if (!old || !old->rec() || !old->searchBillto(clientId)) return;
    CtRecObj& o = *old->rec();
    ContactInfo c;
    c.isClient = true;
    c.isPerson = true;
    c.name = textOf(o, "NAME");
    c.organization = client.organization;
    c.key = ContactInfo::makeLastFirstName(c.name);
    c.addrLine1 = textOf(o, "ADDRESS1");
    c.addrLine2 = textOf(o, "ADDRESS2");
    c.addrLine3 = textOf(o, "ADDRESS3");
    c.city = textOf(o, "CITY");
    c.state = textOf(o, "STATE");
    c.zip = textOf(o, "ZIPCODE");
    c.country = textOf(o, "COUNTRY");
    c.trim();
    if (c.key.empty()) {
        // With no name, no address and code N the old record says nothing worth keeping. Otherwise
        // a client that is not secured gets a key made from its id, such as "Conversion/1001", so
        // that a contact can still hold the address.
        if (c.addressEmpty() && m.billToCode == 'N') return;
        if (!m.secureClient) c.key = "Conversion/" + leftTrimmed(clientId);
    }
    rec->initializeRecord();
    rec->fldRef("Client_ID").cvtFromStr(clientId.c_str());
    rec->fldRef("Record_No").cvtFromStr("1");
    rec->fldRef("Print_Sw").cvtFromStr(m.billToCode == 'N' ? "N" : "Y");
    uint32_t seq = 0;
    if (!m.secureClient) {
        seq = getRelPtyRecord(c, &res, false);
        addToUsedRelPtyMap(c.key, seq);
        if (seq != 0) addToCategoryMap(res.rpKey, CAT_BILLTO);
    }
    if (seq != 0) {
        rec->fldRef("Contact_Lookup_Sw").cvtFromStr("Y");
        rec->fldRef("Contact").cvtFromStr(res.rpKey.c_str());
        rec->fldRef("Addr_No").cvtFromStr(std::to_string(res.addrNo == 0 ? 4 : res.addrNo).c_str());
    } else {
        // A secured client, or one whose contact could not be added, keeps
        // the name as text and the address in the record itself.
        rec->fldRef("Contact_Lookup_Sw").cvtFromStr("N");
        rec->fldRef("Contact").cvtFromStr(c.key.c_str());
        rec->fldRef("Addr_No").cvtFromStr("1");
        // The two arrays are matched by position, so a change in one needs the same change in the
        // other.
        const char* alt[7] = {"Alt_Addr1", "Alt_Addr2", "Alt_Addr3",  "Alt_City",
                              "Alt_State", "Alt_Zip",   "Alt_Country"};
        const std::string* ours[7] = {&c.addrLine1, &c.addrLine2, &c.addrLine3, &c.city,
                                      &c.state,     &c.zip,       &c.country};
        for (int i = 0; i < 7; ++i) rec->fldRef(alt[i]).cvtFromStr(ours[i]->c_str());
    }
    addBillto();
}

void ContactConvObj::addBillto() {
    // A record that cannot be added does not stop the pass. Its texts go to the log, so they can
    // be entered by hand.
    if (newBilltoFile_->addRecordPF()) return;
    if (!log_) return;
    CtRecObj& rec = *newBilltoFile_->rec();
    std::string entry;
    for (const char* name : {"Description", "Contact", "Alt_Addr1", "Alt_Addr2", "Alt_Addr3", "Alt_City",
                             "Alt_State", "Alt_Zip", "Alt_Country"}) {
        const std::string value = trimmed(textOf(rec, name));
        if (value.empty()) continue;
        if (!entry.empty()) entry += ", ";
        entry += value;
    }
    // The record layer answers a key the file holds already without an error
    // code of its own.
    const int error = int(newBilltoFile_->lastError());
    const std::string why =
        error == 0 || error == engine::kDuplicateKey ? std::string("Duplicate Key") : fmt("error %d", error);
    log_->writeConvLog(fmt("Client %s: bill-to record %s could not be added (%s); it held \"%s\".",
                           leftTrimmed(clientId).c_str(), trimmed(textOf(rec, "Record_No")).c_str(), why.c_str(),
                           entry.c_str()),
                       true);
}

void ContactConvObj::writeCategories() {
    // A billing run without practice management keeps no categories.
    auto* file = dynamic_cast<KQRelPtyFileObj*>(kqRelPtyFile ? kqRelPtyFile : rpFile);
    if (!file || !file->rec()) return;
    // Runs once per group. A contact is saved only when a category was really added, and existing
    // categories are kept; bill-to parties count as client contacts.
    for (const auto& [key, bits] : categoryMap) {
        if (!file->searchRelPty(key.c_str())) continue;
        HVString cats(textOf(*file->rec(), "RP_Cat"));
        bool added = false;
        if (bits & CAT_CLIENT) added |= cats.unionTokens('|', "Client");
        if (bits & (CAT_CONTACT | CAT_BILLTO)) added |= cats.unionTokens('|', "Client Contact");
        if (!added) continue;
        cats.alphaSortTokens('|', false, false);
        file->rec()->fldRef("RP_Cat").cvtFromStr(cats.c_str());
        file->updateRecord();
    }
    categoryMap.clear();
}
