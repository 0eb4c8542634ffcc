/*
 * Merges each table row's stored file definition with the program's, then makes lookup fields and
 * address lengths agree across files. The work goes through the rows: kqRenamePass1 leaves the
 * merged definition in newDef, the stored one with its renames in oldDef and the old-to-new field
 * names in fieldMap. kqRenamePass2 reads the newDef and fieldMap of other rows, so
 * kqRenameFieldsAndIndexes finishes the first pass for the whole table before it starts the
 * second. Last comes kqSyncAddressLengths, which compares the contact row (file 6) with the client
 * row (file 0) and needs both definitions of each.
 */
#include "rules/kqrename.h"

#include <strings.h>

#include <memory>

#include "conversion/convlog.h"
#include "conversion/hvconvfile.h"
#include "practice/catalogue.h"
#include "practice/kqstart.h"
#include "records/genericfile.h"
#include "rules/featureuse.h"
#include "rules/kqnameconv.h"
#include "rules/scconvfile.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"

// Yields the check's result, so callers can use it as a condition and skip the step that needs the
// missing thing. The line number passed on is that of the place of use.
#define KQ_CHECK(cond, text) (::consistencyCheck(static_cast<bool>(cond), text, "kqconvfile", __LINE__))

namespace {

bool sameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Built-in fields whose description is still the version-15 default get the version-16 one.
struct DescRefresh {
    int fileNo;
    const char* field;
    const char* oldDesc;
};
constexpr DescRefresh kDescRefresh[] = {
    {0, "Alpha_Search", "Alpha Search"},     {0, "Date_Open", "Open Date"},
    {0, "Close_Date", "Close Date"},         {6, "RP_Key", "Related Party"},
    {6, "RP_Cat", "Related Party Category"}, {6, "RP_Photo", "RP Photo"},
    {1, "Related_Party", "Related Party"},   {2, "Related_Party", "Related Party"},
};

// The address fields of the client and contact files, with the length version 16 gives them.
struct AddrLine {
    // A stored length has to exceed this before anything is widened: with 36, a stored 36 changes
    // nothing and a stored 37 does.
    int limit;
    const char* contactFld;
    // The first entry is also where a version-15 contact's own address goes, so storedContactAddr
    // looks there once the old name is gone.
    const char* lines[3];
    const char* clientFld;
    const char* clientAlt;
};
constexpr AddrLine kAddrLines[] = {
    {36, "Addr1", {"Addr1_Line1", "Addr2_Line1", "Addr3_Line1"}, "Addr1", "Alt_Addr1"},
    {36, "Addr2", {"Addr1_Line2", "Addr2_Line2", "Addr3_Line2"}, "Addr2", "Alt_Addr2"},
    {36, "Addr3", {"Addr1_Line3", "Addr2_Line3", "Addr3_Line3"}, "Addr3", "Alt_Addr3"},
    {21, "City", {"Addr1_City", "Addr2_City", "Addr3_City"}, "City", "Alt_City"},
    {11, "Zip", {"Addr1_Zip", "Addr2_Zip", "Addr3_Zip"}, "Zip", "Alt_Zip"},
};

// A version-15 contact's address fields and where the record copy takes their values.
constexpr std::pair<const char*, const char*> kContactAddrRenames[] = {
    {"Addr1", "Addr1_Line1"}, {"Addr2", "Addr1_Line2"}, {"Addr3", "Addr1_Line3"},
    {"City", "Addr1_City"},   {"Zip", "Addr1_Zip"},
};

// Lookups that copy one of these from the contact file keep their source name in kqRenamePass2 and
// take over just the length.
const char* const kContactCopyFields[] = {"Addr1", "Addr2", "Addr3", "City", "State", "Zip", "Email_Address"};

// A consistency failure that names what is missing.
bool checkNamed(bool ok, const std::string& what) {
    if (!ok) {
        // The line number reported below is this helper's own, the same for every caller, so the
        // text has to say what was missing.
        const std::string text = "missing: " + what;
        ::consistencyCheck(false, text.c_str(), "kqconvfile", __LINE__);
    }
    return ok;
}

// Lays a definition out again after its fields changed: copied, cleared, given the copy back.
void relayout(FileDefObj& def) {
    // The version is held aside and put back last, so a new layout leaves the definition's version
    // as it was.
    const std::string version = def.defVersion;
    KQEditDef copy;
    copy = def;
    def.clear(true);
    def = copy;
    def.staticFileInit();
    def.defVersion = version;
}

// The definition the row's file was stored with, or the replacement a rule set.
bool storedDef(const ConvTableRec& row, FileDefObj& out) {
    // A definition already set in the row wins over the one in the file. Either way the caller
    // gets a copy it may edit; when nothing is found, the result is false and out is untouched.
    if (row.oldDef) {
        out = *row.oldDef;
        return true;
    }
    convForgetGenericDef(row.name);
    bool ok = false;
    {
        // The inner block ends this object's life before the second convForgetGenericDef call, and
        // out holds its own copy by then.
        GenericCtFileObj stored(row.name, nullptr, 0);
        if (stored.fileDef()) {
            out = *stored.fileDef();
            ok = true;
        }
    }
    convForgetGenericDef(row.name);
    return ok;
}

// A copy of a stored field under the name "V15_State", for the text of a state
// longer than version 16 keeps.
void appendV15State(FileDefObj& def, const FldDefObj& state) {
    FldDefObj copy(state);
    copy.name = "V15_State";
    copy.desc = "V15 " + state.desc;
    // workText holds a copy-to name for the record copy; the new field must not inherit one from
    // the State it was copied from.
    copy.workText.clear();
    def.addNewField(copy, -1, true);
}

// The result points into the table, so it holds only as long as no rows are added or removed. With
// duplicate rows the first one counts.
ConvTableRec* findRow(std::vector<ConvTableRec>& table, int aopNo, int fileNo) {
    for (ConvTableRec& row : table)
        if (row.aopNo == aopNo && row.fileNo == fileNo) return &row;
    return nullptr;
}

// The field of an address line in a definition of version 16; its absence is a consistency failure.
FldDefObj* newAddrFld(FileDefObj& def, const char* name, const char* which) {
    FldDefObj* fld = def.searchFldName(name);
    checkNamed(fld != nullptr, std::string(name) + " of the new " + which + " definition");
    return fld;
}

// Gives all six fields of an address line the same length: four in the contact and two in the
// client. One that is missing is reported and skipped, and the others are still set.
void setAddrLengths(int32_t length, FileDefObj& newContact, FileDefObj& newClient, const AddrLine& line) {
    for (FldDefObj* fld :
         {newAddrFld(newContact, line.contactFld, "contact"),
          newAddrFld(newContact, line.lines[0], "contact"), newAddrFld(newContact, line.lines[1], "contact"),
          newAddrFld(newContact, line.lines[2], "contact"), newAddrFld(newClient, line.clientFld, "client"),
          newAddrFld(newClient, line.clientAlt, "client")})
        if (fld) fld->length = length;
}

// A virtual field counts as absent here, so its length can't widen the others.
const FldDefObj* storedAddrFld(const FileDefObj& def, const char* name) {
    const FldDefObj* fld = def.searchFldName(name);
    return fld && !fld->isVirtual() ? fld : nullptr;
}

// The contact's stored address field: a version-15 contact's went to the
// first address block when its definition was renamed.
const FldDefObj* storedContactAddr(const FileDefObj& oldContact, const AddrLine& line) {
    // The first block is tried only when the old name is gone altogether. If that name exists as a
    // virtual field, the answer is null.
    if (oldContact.searchFldName(line.contactFld)) return storedAddrFld(oldContact, line.contactFld);
    return storedAddrFld(oldContact, line.lines[0]);
}

bool syncLockedRPFields(const AddrLine& line, const FileDefObj& oldContact, FileDefObj& newContact,
                        const FileDefObj& oldClient, FileDefObj& newClient) {
    const FldDefObj* rp = storedContactAddr(oldContact, line);
    if (!rp || rp->length <= line.limit) return false;
    KQ_CHECK(rp->lockedSw(), "pOldRPFldDef->lockedSw()");
    // The longer of the two stored lengths wins. With a limit of 36, a contact line of 40 and a
    // client line of 50, all six fields become 50.
    int32_t length = rp->length;
    if (const FldDefObj* client = storedAddrFld(oldClient, line.clientFld); client && client->length > length)
        length = client->length;
    setAddrLengths(length, newContact, newClient, line);
    return true;
}

bool syncLockedClientFields(const AddrLine& line, const FileDefObj& oldClient, FileDefObj& newClient,
                            const FileDefObj& oldContact, FileDefObj& newContact) {
    // The mirror of syncLockedRPFields, for a client line that is too long while the contact's is
    // not: contact 30 and client 45 give 45 everywhere. If both exceed the limit, both functions
    // arrive at the same maximum, so their order doesn't matter.
    const FldDefObj* client = storedAddrFld(oldClient, line.clientFld);
    if (!client || client->length <= line.limit) return false;
    KQ_CHECK(client->lockedSw(), "pOldClientFldDef->lockedSw()");
    int32_t length = client->length;
    if (const FldDefObj* rp = storedContactAddr(oldContact, line); rp && rp->length > length)
        length = rp->length;
    setAddrLengths(length, newContact, newClient, line);
    return true;
}

}  // namespace

// Moves the user's lookups past newly inserted files. With 2 inserted, numbers from 19 to 1023 go
// up by 2: 19 becomes 21, while 18 and 1024 stay. The numbers don't show that they were moved, so
// a second call would shift them again; the caller must make sure it runs once per definition.
void kqUpdateLUFields(FileDefObj& def, int inserted) {
    if (inserted <= 0) return;
    for (const std::string& name : def.physicalOrder()) {
        FldDefObj* fld = def.searchFldName(name);
        if (!fld || fld->lockedSw()) continue;
        if (fld->lookupNo >= 21 - inserted && fld->lookupNo < 1024) fld->lookupNo += inserted;
    }
}

// Works on copies and fills the row near the end. When no stored definition is found it returns
// early, and the row keeps the program's definition unmerged.
void kqRenamePass1(ConvTableRec& row, ConvLog* log, std::string& emailFieldName) {
    HV_TRACE("KQConvManager::renamePass1");
    if (!KQ_CHECK(row.newDef != nullptr, "_convRec.pNewDef")) return;
    auto oldDef = std::make_unique<KQEditDef>();
    if (!storedDef(row, *oldDef)) return;
    KQEditDef newDef;
    newDef = *row.newDef;
    // Kept because the stored definition is edited and laid out again below, while storedBelow16
    // still has to judge it afterwards.
    const std::string oldVersion = oldDef->defVersion;

    NameConvField fields;
    NameConvIndex indexes;
    const bool catalogued = row.aopNo != -1 && row.fileNo != -1;
    // Rows without a catalogue number and files 15 and 16 of aopNo 0 take the program's definition
    // unchanged, as do files with catalogue flag 0x80 below.
    const bool on = catalogued && !(row.aopNo == 0 && (row.fileNo == 15 || row.fileNo == 16));
    fields.setEnabled(on);
    indexes.setEnabled(on);

    KQFileListObj* catalogue = kqFileList();
    bool v15Contact = false;
    bool longClientState = false;
    if (row.aopNo == 0) {
        const KQFileItemObj* item = catalogue ? catalogue->aopFile(0, row.fileNo) : nullptr;
        if (item && (item->flags & 0x80)) {
            fields.setEnabled(false);
            indexes.setEnabled(false);
        } else {
            for (const DescRefresh& line : kDescRefresh) {
                if (line.fileNo != row.fileNo) continue;
                FldDefObj* oldFld = oldDef->searchFldName(line.field);
                if (!checkNamed(oldFld != nullptr, std::string(line.field) + " of the stored definition"))
                    continue;
                // The comparison is exact, case included, so a description that a user has
                // reworded stays. The refresh has to come before convertFields, which reads this
                // definition.
                if (oldFld->desc != line.oldDesc) continue;
                const FldDefObj* newFld = newDef.searchFldName(line.field);
                if (!checkNamed(newFld != nullptr, std::string(line.field) + " of the new definition"))
                    continue;
                oldFld->desc = newFld->desc;
            }
            if (row.fileNo == 6) {
                const FldDefObj* line1 = oldDef->searchFldName("Addr1_Line1");
                // A user's own field could have the name Addr1_Line1, so the name alone doesn't
                // prove the version 16 layout; the field must also be locked.
                v15Contact = !line1 || !line1->lockedSw();
                if (v15Contact) {
                    const FldDefObj* state = oldDef->searchFldName("State");
                    // The extra field goes into the program's side before the merge, so that the
                    // merged definition has a place for the long text. A State of length 20 gives
                    // a V15_State of length 20.
                    if (state && state->length > 4) appendV15State(newDef, *state);
                    // Version 15 kept the fax, the mobile phone and the e-mail
                    // address under these names; version 16 computes fields of
                    // those names from its own, so the stored values move to them.
                    fields.addToOldNameConvMap("Fax_Phone", "Work_Fax");
                    fields.addToOldNameConvMap("Cell_Phone", "Cellular_Phone");
                    fields.addToOldNameConvMap("Email_Address", "Email_Address1");
                }
            } else if (row.fileNo == 0) {
                const FldDefObj* state = oldDef->searchFldName("State");
                if (KQ_CHECK(state != nullptr, "fldDef") &&
                    KQ_CHECK(state->lockedSw(), "fldDef->lockedSw()") && !state->isVirtual() &&
                    state->length > 4) {
                    // Remembered for after the merge, when the stored State is told where its text
                    // goes.
                    longClientState = true;
                    appendV15State(newDef, *state);
                }
            }
        }
    }

    // The merge.
    KQEditDef merged;
    fields.convertFields(oldDef.get(), &newDef, &merged, log);
    // Indexes come second: convertIndexes expects the merged fields to be in place and follows the
    // renames that convertFields recorded.
    indexes.convertIndexes(oldDef.get(), &newDef, &merged, log, &fields);
    merged.staticFileInit();

    // These renames touch the stored definition after the merge and bypass the NameConvField
    // object, so fieldMap doesn't list them. Lookups from other files therefore still ask the
    // contact for Addr1 or City, which kContactCopyFields covers.
    if (v15Contact) {
        // The record copy carries the version-15 address into the first address block.
        for (const auto& [from, to] : kContactAddrRenames)
            checkNamed(oldDef->renameFld(from, to),
                       std::string(from) + " of the version-15 contact definition");
        // A country kept with the old address belongs to the same block; version
        // 16's Country only shows the chosen block's, so it would be lost.
        if (const FldDefObj* country = oldDef->searchFldName("Country"); country && !country->isVirtual())
            oldDef->renameFld("Country", "Addr1_Country");
        if (FldDefObj* state = oldDef->searchFldName("State")) {
            if (state->length > 4) {
                state->desc = "V15 " + state->desc;
                oldDef->renameFld("State", "V15_State");
                // The copy took over State's attributes, including its locked bit. Clearing the
                // bit after the merge makes V15_State a field of the user's.
                if (FldDefObj* v15 = merged.searchFldName("V15_State")) v15->setLockedSw(false);
                if (FldDefObj* newState = merged.searchFldName("State")) newState->length = 4;
            } else {
                // A State of length 4 or less fits the new address block and goes there with the
                // other address lines.
                oldDef->renameFld("State", "Addr1_State");
            }
        }
    }
    if (longClientState) {
        // Looked up afresh, since convertFields may have changed the stored definition in the
        // meantime.
        FldDefObj* state = oldDef->searchFldName("State");
        if (KQ_CHECK(state != nullptr, "fldDef") && KQ_CHECK(state->lockedSw(), "fldDef->lockedSw()") &&
            KQ_CHECK(!state->isVirtual(), "!fldDef->virtualSw()") && state->length > 4) {
            // Unlike the contact's, the client's stored State keeps its name, and the copy-to name
            // sends its text to V15_State. The length of the merged State is cut later, in
            // kqSyncAddressLengths.
            state->workText = "V15_State";
            state->desc = "V15 " + state->desc;
            if (FldDefObj* v15 = merged.searchFldName("V15_State")) v15->setLockedSw(false);
        }
    }

    // The row takes the merged definition, and the renamed stored one to read the old data with.
    row.newDef->clear(true);
    *row.newDef = merged;
    row.newDef->staticFileInit();
    oldDef->staticFileInit();
    // Must be back in place before storedBelow16 looks at this definition further down.
    oldDef->defVersion = oldVersion;
    row.oldDef = std::move(oldDef);

    if (row.aopNo == 0 && row.fileNo == 6) {
        std::string email;
        // Without a rename the caller's emailFieldName keeps the value it came with.
        if (fields.transName("Email_Address", email)) emailFieldName = email;
    }
    // A file committed as version 16 holds its lookups moved already: a resume
    // that meets it before the catalogue is stamped moves them no further.
    if (catalogue && catalogue->isUpgraded() && storedBelow16(*row.oldDef))
        kqUpdateLUFields(*row.newDef, catalogue->getInsertedFileCnt());
    // Read by kqRenamePass2 for every other file that looks up into this one; its keys are upper
    // case.
    row.fieldMap = fields.transMap();
}

// Follows each lookup field through its link field to the file it copies from, then takes over the
// source's new name and length. It needs kqRenamePass1 to have run on the looked-up rows, not just
// on this one.
void kqRenamePass2(ConvTableRec& row, std::vector<ConvTableRec>& table, ConvLog* log) {
    HV_TRACE("KQConvManager::renamePass2");
    if (!row.newDef) return;
    FileDefObj& def = *row.newDef;
    bool changed = false;
    for (const std::string& name : def.physicalOrder()) {
        FldDefObj* fld = def.searchFldName(name);
        if (!fld || !(kqIsLookupVirtual(*fld) || (fld->attribs & 0x200))) continue;
        const FldDefObj* link = def.searchFldName(fld->linkFld);
        if (!KQ_CHECK(link != nullptr, "pLinkFldDef")) continue;
        const int32_t lookupNo = link->lookupNo;
        // The link's lookup number serves as a file number under aopNo 0. A lookup into a file
        // that isn't in the table is left as it is.
        ConvTableRec* found = findRow(table, 0, lookupNo);
        if (!found || !found->newDef) continue;
        // Fields with attribute 0x200 follow a rename of their source but keep their own length.
        const bool keepLength = (fld->attribs & 0x200) != 0;

        bool contactCopy = false;
        if (lookupNo == 6)
            for (const char* copied : kContactCopyFields)
                if (sameNoCase(fld->srcFld, copied)) contactCopy = true;
        // Has to come before the fieldMap step. For a version-15 contact that map can turn
        // Email_Address into Email_Address1, while the lookup should stay on the field version 16
        // computes under the old name.
        if (contactCopy) {
            if (keepLength) continue;
            const FldDefObj* src = found->newDef->searchFldName(fld->srcFld);
            if (!checkNamed(src != nullptr, fld->srcFld + " of the new contact definition")) continue;
            if (fld->length != src->length) changed = true;
            fld->length = src->length;
            continue;
        }
        auto renamed = found->fieldMap.find(upperName(fld->srcFld));
        if (renamed != found->fieldMap.end()) {
            const FldDefObj* src = found->newDef->searchFldName(renamed->second);
            // Takes the spelling from the definition itself, as fld->srcFld may differ from it in
            // case.
            if (checkNamed(src != nullptr, renamed->second + " of the new definition of " + found->name))
                fld->srcFld = src->name;
        }
        if (keepLength) continue;
        const FldDefObj* src = found->newDef->searchFldName(fld->srcFld);
        if (!src) {
            // A missing source is logged and the field keeps its length; the remaining fields are
            // still handled.
            kqConvLine(log,
                       fmt("Error - Missing \"Field to copy from\" in virtual field %s:%s", row.name.c_str(),
                           fld->name.c_str()),
                       true);
            continue;
        }
        if (fld->length != src->length) changed = true;
        fld->length = src->length;
    }
    // Done once after the loop, because relayout clears the definition whose field list and field
    // pointers the loop is using.
    if (changed) relayout(def);
}

bool kqSyncAddressLengths(ConvTableRec& contact, ConvTableRec& client) {
    if (!contact.oldDef || !contact.newDef || !client.oldDef || !client.newDef) return false;
    bool changed = false;
    // The |= form calls the function for every address line, even after one has reported a change;
    // a || would stop at the first.
    for (const AddrLine& line : kAddrLines)
        changed |= syncLockedRPFields(line, *contact.oldDef, *contact.newDef, *client.oldDef, *client.newDef);
    for (const AddrLine& line : kAddrLines)
        changed |=
            syncLockedClientFields(line, *client.oldDef, *client.newDef, *contact.oldDef, *contact.newDef);
    // By now a long client State has its text routed to V15_State by kqRenamePass1, so the new
    // field can go down to 4.
    if (FldDefObj* state = client.newDef->searchFldName("State"); state && state->length > 4) {
        trackFeature(
            FeatureInfo(4005, "MIGRAT Too Long Fields", "Client_ID", "State", double(state->length)));
        state->length = 4;
        changed = true;
    }
    // One address line can change fields in both files, so both are laid out again.
    if (changed) {
        relayout(*contact.newDef);
        relayout(*client.newDef);
    }
    return changed;
}

void kqRenameFieldsAndIndexes(std::vector<ConvTableRec>& table, ConvLog* log, std::string& emailFieldName) {
    HV_TRACE("KQConvManager::renameFieldsAndIndexes");
    for (ConvTableRec& row : table) {
        kqConvLine(log, fmt("Scanning %s:", row.name.c_str()));
        kqRenamePass1(row, log, emailFieldName);
    }
    // These point into the table, which neither pass resizes. The first matching row counts, and
    // if either file is missing no lengths are compared.
    ConvTableRec* contact = nullptr;
    ConvTableRec* client = nullptr;
    // A separate loop, because a row early in the table may look up into a later one, whose merged
    // lengths and renames must exist already.
    for (ConvTableRec& row : table) {
        kqRenamePass2(row, table, log);
        if (row.aopNo == 0 && row.fileNo == 6 && !contact) contact = &row;
        if (row.aopNo == 0 && row.fileNo == 0 && !client) client = &row;
    }
    if (contact && client) kqSyncAddressLengths(*contact, *client);
}
