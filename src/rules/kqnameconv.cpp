/*
 * Merges a stored file definition with the program's newer one, so that built-in fields and
 * indexes follow the program while the user's own survive, under a new name where a program name
 * clashes. convertFields first builds a map from old to new names, then copies each stored field
 * under its mapped name into the merged definition and appends the program fields that are
 * lacking. convertIndexes must run afterwards on the same merged definition: it translates index
 * segments through the field map and reads the merged field lengths. Both report their changes to
 * an optional log.
 */
#include "rules/kqnameconv.h"

#include <strings.h>

#include <algorithm>
#include <memory>

#include "conversion/convlog.h"
#include "records/basefld.h"
#include "records/fldtypes.h"
#include "rules/featureuse.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"

// Stays an expression, because convertIndexes tests the result to decide whether a segment can be
// worked on. The text is passed by hand and need not match the condition as coded.
#define KQ_CHECK(cond, text) (::consistencyCheck(static_cast<bool>(cond), text, "kqconvfile", __LINE__))

namespace {

bool sameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Attribute bits that a field matched to a locked program field takes over, set or clear. Bits
// outside this mask keep their stored value unless convertFields treats them separately, as it
// does the required bits.
constexpr uint32_t kTakenFromProgram = 0x400 | 0x800 | 0x1000 | 0x2000 | FLD_MIRROR | 0x10000 | 0x20000 |
                                       FLD_ENCRYPTED | FLD_EXPR_VIRTUAL | FLD_STORED_VIRTUAL;

// Replaces just the masked bits: with to = 0110, from = 0001 and bits = 0011 the result is 0101. A
// bit that is clear in the source is therefore cleared in the target too.
void takeBits(FldDefObj& to, const FldDefObj& from, uint32_t bits) {
    to.attribs = (to.attribs & ~bits) | (from.attribs & bits);
}

// A lookup of the client's name through its id: version 15 kept the client's
// name as text, version 16 keeps a contact; the field is a contact field then.
bool isClientNameLookup(const FldDefObj& fld) {
    return fld.type == ALPHATEXT && kqIsLookupVirtual(fld) && sameNoCase(fld.name, "Client_Name") &&
           sameNoCase(fld.linkFld, "Client_ID") && sameNoCase(fld.srcFld, "Name");
}

// canOldFieldBeLocked, an old alpha lookup of the client's name standing for a contact field.
bool canLockCounting(const FldDefObj& oldFld, const FldDefObj& progFld) {
    // The type is swapped on a copy, so the stored field itself stays alpha until convertFields
    // changes it. After the swap only a contact field of the program can match; length, link and
    // source field must still agree as for other fields.
    if (!isClientNameLookup(oldFld)) return NameConvField::canOldFieldBeLocked(oldFld, progFld);
    FldDefObj asContact(oldFld);
    asContact.type = RELPTY;
    return NameConvField::canOldFieldBeLocked(asContact, progFld);
}

// The data-file name of a definition in the catalogue's form: backslashes, no extension.
std::string defFileName(const FileDefObj& def) {
    // For example "data/kqsystem/kqrelate.dat" becomes "data\kqsystem\kqrelate", the form that
    // convertFields compares with its backslashed tail.
    std::string name = def.getIfil().pfilnam;
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name.size() >= 4 && sameNoCase(name.substr(name.size() - 4), ".dat")) name.resize(name.size() - 4);
    return name;
}

bool endsWithNoCase(const std::string& text, const std::string& tail) {
    // The size test has to come first: with a shorter text the subtraction would wrap around and
    // substr would throw.
    return text.size() >= tail.size() && sameNoCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace

// ---------------------------------------------------------------- helpers

bool KQEditDef::renameFld(const std::string& oldName, const std::string& newName) {
    // Renames a field everywhere this definition refers to it by name: the field list, the number
    // map, both orders and the index segments. Returns false and changes nothing if the old name
    // is absent or the new one belongs to another field; a change of case alone is allowed.
    auto it = fldList.find(oldName);
    if (it == fldList.end() || (fldList.find(newName) != fldList.end() && !sameNoCase(oldName, newName)))
        return false;
    std::unique_ptr<FldDefObj> fld = std::move(it->second);
    // The old spelling is kept aside, since the field's own name is overwritten before the orders
    // and segments are searched for it.
    const std::string was = fld->name;
    fldList.erase(it);
    // The field keeps its number; only the key it is found under changes.
    const int32_t number = fldNoMap[upperName(was)];
    fldNoMap.erase(upperName(was));
    fld->name = newName;
    fldNoMap[upperName(newName)] = number;
    fldList.emplace(upperName(newName), std::move(fld));
    for (std::vector<std::string>* order : {&phyFldOrder, &defFldOrder})
        for (std::string& name : *order)
            if (sameNoCase(name, was)) name = newName;
    for (IndexDefObj& index : indexList)
        for (IndexDefObj::SegInfo& seg : index.segs)
            if (sameNoCase(seg.fldName, was)) seg.fldName = newName;
    rebuildNumberTables();
    return true;
}

// A null log drops the line, so the conversion code can report without testing for a log each
// time.
void kqConvLine(ConvLog* log, const std::string& text, bool error) {
    if (log) log->writeConvLog(text, error);
}

std::string kqFldTypeName(int32_t type) {
    // The position in this table is the type number, so entries must not be reordered or removed,
    // and the unused ones hold their places. Type 41 gives "Vendor ID"; 42 is past the end and
    // gives "Type 42".
    static const char* const names[] = {
        "Client ID",  "Contact",
        "Calendar",   "Timekeeper",
        "Category",   "Transaction Code",
        "Task Code",  "Lookup",
        "User",       "AOP",
        "Location",   "Text Macro",
        "Money",      "Time",
        "Yes/No",     "Alpha",
        "Memo",       "Date",
        "Number",     "Phone",
        "E-mail",     "Short",
        "Long",       "File Name",
        "Picture",    "Web Page",
        "Time Span",  "Categories",
        "Character",  "Account",
        "Unused 30",  "Unused 31",
        "Unused 32",  "Unused 33",
        "Definition", "Vendor",
        "Memo 36",    "Memo 37",
        "Memo 38",    "E-mail Template",
        "GL Account", "Vendor ID",
    };
    if (type < 0 || size_t(type) >= std::size(names)) return fmt("Type %d", type);
    return names[type];
}

// A virtual field counts as a lookup when it is not computed from an expression. Such fields are
// the ones whose linkFld and srcFld are compared and taken from the program.
bool kqIsLookupVirtual(const FldDefObj& fld) {
    return (fld.attribs & FLD_VIRTUAL_MASK) != 0 && (fld.attribs & FLD_EXPR_VIRTUAL) == 0;
}

// ---------------------------------------------------------------- NameConvBase

std::string NameConvBase::getNextName(const std::string& name, int n) const {
    // The suffix is one more than n, so 0 gives "Name_1". Callers pass the original name on each
    // try, which yields "Name_2" next and not "Name_1_2".
    return fmt("%s_%d", name.c_str(), n + 1);
}

// On false newName is left untouched. convertFields relies on this when it presets the target with
// the old name while translating the display order.
bool NameConvBase::transName(const std::string& name, std::string& newName) const {
    if (transMap_.empty()) return false;
    auto it = transMap_.find(upperName(name));
    if (it == transMap_.end()) return false;
    newName = it->second;
    return true;
}

// ---------------------------------------------------------------- NameConvField

void NameConvField::addToOldNameConvMap(const std::string& oldName, const std::string& newName) {
    const std::string key = upperName(oldName);
    // The first entry for an old name wins and later ones are ignored. The list keeps the order of
    // the calls, and buildTransMap applies the renames in that order.
    for (const auto& entry : oldNameConv_)
        if (entry.first == key) return;
    oldNameConv_.emplace_back(key, newName);
}

// Records a rename in the map without touching the definitions. With attempt 0 the new name is
// claimed outright and its holder moves away; with a higher attempt the field being renamed looks
// for a free number itself.
void NameConvField::renameField(const std::string& oldName, const std::string& newName, void* def,
                                int attempt) {
    auto it = nameReg_.find(upperName(newName));
    if (it != nameReg_.end()) {
        if (attempt != 0) {
            // If "Rate_1" is taken at attempt 1, this goes on to "Rate_2" with attempt 2, and so
            // forth until a name is free.
            renameField(oldName, getNextName(oldName, attempt), def, attempt + 1);
            return;
        }
        // The one holding the name gives way and moves on to the next free number.
        auto* holder = static_cast<FldDefObj*>(it->second);
        const std::string holderName = holder->name;
        renameField(holderName, getNextName(holderName, 0), holder, 1);
    }
    transMap_[upperName(oldName)] = newName;
    nameReg_[upperName(newName)] = def;
}

// Tells whether a stored field can become the program's field of that name without losing data or
// meaning. Properties not compared here, such as options and lookupNo, do not stand in the way;
// convertFields overwrites them.
bool NameConvField::canOldFieldBeLocked(const FldDefObj& oldFld, const FldDefObj& progFld) {
    if (oldFld.type != progFld.type) return false;
    // The program's field may be longer but not shorter: a stored length of 30 fits into 55, while
    // 55 against 30 is refused.
    if (progFld.length < oldFld.length) return false;
    if (oldFld.decimals != progFld.decimals || oldFld.auxInt != progFld.auxInt) return false;
    if (!sameNoCase(oldFld.minText, progFld.minText) || !sameNoCase(oldFld.maxText, progFld.maxText))
        return false;
    if (oldFld.isVirtual() != progFld.isVirtual()) return false;
    if (oldFld.isExprVirtual() != progFld.isExprVirtual()) return false;
    // For expression fields the expression settles the matter; link and source are not looked at.
    if (oldFld.isExprVirtual()) return oldFld.expr == progFld.expr;
    if (kqIsLookupVirtual(oldFld))
        return oldFld.linkFld == progFld.linkFld && oldFld.srcFld == progFld.srcFld;
    return true;
}

// Works out all renames before any field is copied, because a link or an index segment may name a
// field that comes later. nameReg_ shows who holds each name during the work, and transMap_ is the
// result.
void NameConvField::buildTransMap(FileDefObj& oldDef, const FileDefObj& newDef) {
    HV_TRACE("NameConvField::buildTransMap");
    nameReg_.clear();
    transMap_.clear();
    if (!enabled_) return;
    for (const std::string& name : oldDef.physicalOrder())
        if (FldDefObj* fld = oldDef.searchFldName(name)) nameReg_[upperName(fld->name)] = fld;

    // Known renames go first, so the program loop below already sees those fields under their new
    // names.
    for (const auto& [oldName, newName] : oldNameConv_) {
        FldDefObj* oldFld = oldDef.searchFldName(oldName);
        if (!oldFld) continue;
        // A user's field that merely bears an old built-in name is renamed only if it could serve
        // as the program's locked field; otherwise it keeps its name.
        if (!oldFld->lockedSw()) {
            const FldDefObj* prog = newDef.searchFldName(newName);
            if (!prog || !prog->lockedSw() || !canOldFieldBeLocked(*oldFld, *prog)) continue;
        }
        renameField(oldFld->name, newName, oldFld, 0);
        // Frees the old name, so that a program field which now uses it finds no holder there.
        nameReg_.erase(upperName(oldFld->name));
    }

    for (const std::string& name : newDef.physicalOrder()) {
        FldDefObj* prog = newDef.searchFldName(name);
        if (!prog || !prog->lockedSw()) continue;
        auto it = nameReg_.find(upperName(prog->name));
        if (it != nameReg_.end()) {
            auto* holder = static_cast<FldDefObj*>(it->second);
            // Pointers of both definitions share the registry, and only a stored field can be made
            // to give way.
            if (holder->owner == &oldDef) {
                if (holder->lockedSw()) continue;  // the same built-in field
                // An unlocked stored field that fits is left in place and becomes the program's
                // field in convertFields. One that does not fit moves aside: a user's "Rate"
                // becomes "Rate_1", or "Rate_2" if the first is held.
                if (!canLockCounting(*holder, *prog))
                    renameField(holder->name, getNextName(holder->name, 0), holder, 1);
            }
        }
        nameReg_[upperName(prog->name)] = prog;
    }
    // The registry holds bare pointers into both definitions, so it is emptied once the map is
    // complete.
    nameReg_.clear();
}

// Fills merged from both definitions. The stored fields come first in their physical order,
// followed by the program's additions. oldDef is not const because a renamed field gets its new
// name noted in workText.
void NameConvField::convertFields(FileDefObj* oldDef, const FileDefObj* newDef, KQEditDef* merged,
                                  ConvLog* log) {
    HV_TRACE("NameConvField::convertFields");
    if (!oldDef || !newDef || !merged) return;
    // With conversion switched off the program's definition is taken whole and nothing of the
    // stored one is carried over.
    if (!enabled_) {
        *merged = *newDef;
        return;
    }
    buildTransMap(*oldDef, *newDef);

    const FldDefObj* firstOld = oldDef->fieldCount() > 0 ? oldDef->getFldPhy(1) : nullptr;
    const bool contactFile = firstOld && firstOld->type == RELPTY;
    const FldDefObj* firstNew = newDef->fieldCount() > 0 ? newDef->getFldPhy(1) : nullptr;
    const std::string firstNewName = firstNew ? firstNew->name : std::string();

    const std::vector<std::string> oldOrder = oldDef->physicalOrder();
    for (const std::string& oldName : oldOrder) {
        FldDefObj* oldFld = oldDef->searchFldName(oldName);
        if (!oldFld) continue;
        FldDefObj copy(*oldFld);
        std::string renamed;

        // 1. The name.
        if (transName(copy.name, renamed)) {
            // Renaming a user's field is logged with the error flag, that of a built-in one
            // without it. In a contact file these three names are logged without the flag too.
            const bool quiet =
                contactFile && (sameNoCase(copy.name, "Fax_Phone") || sameNoCase(copy.name, "Cell_Phone") ||
                                sameNoCase(copy.name, "Email_Address"));
            kqConvLine(log,
                       fmt("  Renaming field ID from \"%s\" to \"%s\".", copy.name.c_str(), renamed.c_str()),
                       !oldFld->lockedSw() && !quiet);
            copy.name = renamed;
            oldFld->workText = renamed;
        }
        // 2. The field a lookup-virtual field links through.
        if (!copy.linkFld.empty() && transName(copy.linkFld, renamed)) {
            kqConvLine(log, fmt("  Renaming \"%s\" virtFldName from \"%s\" to \"%s\".", copy.name.c_str(),
                                copy.linkFld.c_str(), renamed.c_str()));
            copy.linkFld = renamed;
        }

        // The search uses the name after step 1, so a field moved aside to a free number no longer
        // meets the program field it clashed with.
        const FldDefObj* prog = newDef->searchFldName(copy.name);
        if (prog && prog->lockedSw()) {
            // 4. The program's field: its definition wins, but for a longer length.
            if (!copy.lockedSw()) {
                // buildTransMap gives new names to unlocked fields that fail this test against a
                // locked program field, so one that arrives here is expected to pass.
                KQ_CHECK(canLockCounting(copy, *prog), "canOldFieldBeLocked(pOldFldDef, pNewFldDef)");
                kqConvLine(log, fmt("  Locking \"%s\" field.", copy.name.c_str()));
                copy.setLockedSw(true);
            }
            if (copy.type != prog->type) {
                kqConvLine(log, fmt("  Changing \"%s\" field type from \"%s\" to \"%s\".", copy.name.c_str(),
                                    kqFldTypeName(copy.type).c_str(), kqFldTypeName(prog->type).c_str()));
                // A memo type may turn only into another memo type.
                KQ_CHECK(!isMemoType(copy.type) || isMemoType(prog->type),
                         "!isMemoType(pOldFldDef->type) || isMemoType(pNewFldDef->type)");
                copy.type = prog->type;
            }
            if (copy.length != prog->length) {
                kqConvLine(log, fmt("  Changing \"%s\" field length from \"%d\" to \"%d\".",
                                    copy.name.c_str(), copy.length, prog->length));
                // Stored 30 against 55 becomes 55; stored 55 against 30 stays 55 and is reported,
                // so that existing text is not cut. A memo type with a length of zero or less
                // takes the program's value even if the stored one is larger.
                if (prog->length >= copy.length || (isMemoType(prog->type) && prog->length <= 0)) {
                    copy.length = prog->length;
                } else {
                    kqConvLine(log, "  >>>Note: Did not reduce length of existing field.");
                    trackFeature(FeatureInfo(4005, "MIGRAT Too Long Fields", firstNewName, copy.name,
                                             double(copy.length)));
                }
            }
            copy.lookupNo = prog->lookupNo;
            copy.decimals = prog->decimals;
            copy.auxInt = prog->auxInt;
            copy.minText = prog->minText;
            copy.maxText = prog->maxText;
            copy.options = prog->options;
            copy.expr = prog->expr;
            copy.auxText2 = prog->auxText2;
            // Replaces the link translated in step 2, since the program's definition already uses
            // the current names.
            if (kqIsLookupVirtual(*prog)) {
                copy.linkFld = prog->linkFld;
                copy.srcFld = prog->srcFld;
            }
            if (prog->isVirtual()) copy.defaultText.clear();

            // This bit has to be taken first: its new value decides whether FLD_REQUIRED comes
            // from the program or stays as the user set it.
            takeBits(copy, *prog, FLD_REQUIRED_FOLLOWS);
            if (copy.attribs & FLD_REQUIRED_FOLLOWS) takeBits(copy, *prog, FLD_REQUIRED);
            takeBits(copy, *prog, kTakenFromProgram);
            copy.setVirtualSw(kqIsLookupVirtual(*prog));
            // Only for these two fields of the "Client" file does the program decide this bit;
            // elsewhere the stored value stays.
            if (newDef->fileDesc == "Client" &&
                (copy.name == "Secure_Client" || copy.name == "Task_Based_Billing"))
                takeBits(copy, *prog, 0x100);
        } else if (copy.lockedSw()) {
            // 5. A built-in field the program no longer has: the user keeps it as a field of his own.
            kqConvLine(log, fmt("  Unlocking \"%s\" field.", copy.name.c_str()));
            copy.setLockedSw(false);
            copy.setMirrorSw(false);
            // Short and long integers become "Number" and a character field becomes "Alpha" with
            // length 2; other types remain as they are when unlocked.
            if (copy.type == SHORTVAL || copy.type == LONGVAL) {
                kqConvLine(log, fmt("  Changing \"%s\" field type from \"%s Integer\" to \"%s\".",
                                    copy.name.c_str(), copy.type == SHORTVAL ? "Short" : "Long", "Number"));
                copy.type = DOUBLEVAL;
            } else if (copy.type == CHARVAL) {
                kqConvLine(log, fmt("  Changing \"%s\" field type from \"%s\" to \"%s\".", copy.name.c_str(),
                                    "Character", "Alpha"));
                copy.type = ALPHATEXT;
                copy.length = 2;
            }
        }
        // 6. A lookup of the client's name or contact is a contact field now.
        if (kqIsLookupVirtual(copy) && sameNoCase(copy.linkFld, "Client_ID") &&
            (sameNoCase(copy.srcFld, "Name") || sameNoCase(copy.srcFld, "Contact"))) {
            kqConvLine(log, fmt("  Changing \"%s\" virtual field type from \"%s\" to \"%s\".",
                                copy.name.c_str(), kqFldTypeName(copy.type).c_str(), "Contact"));
            copy.type = RELPTY;
            copy.lookupNo = 6;
            copy.length = 55;
        }
        // 7. Only a program field that needs a value follows the program's required switch.
        if (copy.attribs & FLD_REQUIRED_FOLLOWS) {
            // Tests the lock as steps 4 and 5 left it. The flag survives only on a locked field
            // that is required or has one of the two bits set.
            const bool user = !copy.lockedSw();
            const bool free =
                copy.lockedSw() && !copy.requiredSw() && (copy.attribs & (0x20000 | 0x10000)) == 0;
            if (user || free) copy.setFlagBit19(false);
        }
        merged->addNewField(copy);
    }

    // The display order stays the user's.
    std::vector<std::string> order;
    // Names are translated like the fields, and those not found in merged are dropped. At this
    // point merged holds only stored fields, so the program's additions are not part of the order
    // handed over.
    for (const std::string& name : oldDef->defaultOrder()) {
        std::string target = name;
        transName(name, target);
        const FldDefObj* fld = merged->searchFldName(target);
        if (fld) order.push_back(fld->name);
    }
    merged->setDefaultOrder(std::move(order));

    // The program's fields the stored definition lacks.
    const bool contactFileName = endsWithNoCase(defFileName(*oldDef), "kqsystem\\kqrelate");
    for (const std::string& name : newDef->physicalOrder()) {
        const FldDefObj* prog = newDef->searchFldName(name);
        if (!prog || merged->searchFldName(prog->name)) continue;
        // An unlocked program field that the stored definition lacks is normally left out. The
        // contact file is the exception: these four are added there even when unlocked.
        const bool builtIn = prog->lockedSw() ||
                             (contactFileName &&
                              (sameNoCase(prog->name, "Gender") || sameNoCase(prog->name, "DOB") ||
                               sameNoCase(prog->name, "Cell_Phone") || sameNoCase(prog->name, "Fax_Phone")));
        if (!builtIn) continue;
        FldDefObj copy(*prog);
        kqConvLine(log, fmt("  Add Field \"%s\"", prog->name.c_str()));
        merged->addNewField(copy);
    }
}

// ---------------------------------------------------------------- NameConvIndex

void NameConvIndex::renameField(const std::string& oldName, const std::string& newName, void* def,
                                int attempt) {
    // Unlike with fields, the holder never gives way. The attempt must grow with each call, or the
    // same name would be tried without end.
    if (nameReg_.count(upperName(newName))) {
        // The incoming index moves on; the program's keeps its name.
        renameField(oldName, getNextName(oldName, attempt), def, attempt + 1);
        return;
    }
    transMap_[upperName(oldName)] = newName;
    nameReg_[upperName(newName)] = def;
}

void NameConvIndex::buildTransMap(FileDefObj& oldDef, const FileDefObj& newDef) {
    HV_TRACE("NameConvIndex::buildTransMap");
    nameReg_.clear();
    transMap_.clear();
    if (enabled_) {
        // Program names are registered before the user's, so a clash is settled in the program's
        // favour. The pointer only marks the name as taken; the index is not changed through it.
        for (const IndexDefObj& index : newDef.indexes())
            if (index.programSw()) nameReg_[upperName(index.name)] = const_cast<IndexDefObj*>(&index);
        for (int32_t i = 1; i <= oldDef.indexCount(); ++i) {
            IndexDefObj* index = oldDef.getIndDef(i);
            if (!index || index->programSw()) continue;
            // The outcome depends on the index order: if "Sort" has been moved to "Sort_1", a
            // later user index called "Sort_1" becomes "Sort_1_1".
            if (nameReg_.count(upperName(index->name)))
                renameField(index->name, getNextName(index->name, 0), index, 0);
            else
                nameReg_[upperName(index->name)] = index;
        }
    }
    nameReg_.clear();
}

// Expects convertFields to have filled merged and the map in fields. Program indexes are taken
// from newDef alone, then the user's indexes are added with translated segments; a stored program
// index that newDef lacks is not carried over.
void NameConvIndex::convertIndexes(const FileDefObj* oldDef, const FileDefObj* newDef, KQEditDef* merged,
                                   ConvLog* log, const NameConvField* fields) {
    HV_TRACE("NameConvIndex::convertIndexes");
    if (!oldDef || !newDef || !merged || !fields || !enabled_) return;
    merged->customSw = true;
    for (const IndexDefObj& index : newDef->indexes()) {
        if (!index.programSw()) continue;
        // A result of 0 means the stored definition has no such index. This affects only the log
        // line; the index is added in either case.
        if (oldDef->searchIndName(index.name) == 0)
            kqConvLine(log, fmt("  Add Index \"%s\"", index.name.c_str()));
        IndexDefObj copy(index);
        merged->addNewIndex(&copy);
    }

    // The stored definition is only read: the map names its indexes.
    FileDefObj& stored = const_cast<FileDefObj&>(*oldDef);
    buildTransMap(stored, *newDef);

    for (const IndexDefObj& index : oldDef->indexes()) {
        if (index.programSw()) continue;
        IndexDefObj copy(index);
        std::string renamed;
        if (transName(copy.name, renamed)) {
            kqConvLine(log,
                       fmt("  Renaming index ID from \"%s\" to \"%s\".", copy.name.c_str(), renamed.c_str()));
            copy.name = renamed;
        }
        bool compress = false;
        // Each segment that names a field sets compress anew, so the last one decides. An alpha
        // field of length 20 followed by a date ends with false, the reverse order with true; "No
        // Field" segments leave the value alone.
        for (size_t j = 0; j < copy.segs.size(); ++j) {
            IndexDefObj::SegInfo& seg = copy.segs[j];
            if (sameNoCase(seg.fldName, "No Field")) continue;
            if (fields->transName(seg.fldName, renamed)) {
                kqConvLine(log, fmt("  Renaming segment %d in \"%s\" index from \"%s\" to \"%s\".",
                                    int(j + 1), copy.name.c_str(), seg.fldName.c_str(), renamed.c_str()));
                seg.fldName = renamed;
            }
            // The entry order is not a field of the definition, so it must be handled before the
            // field search, whose check would fail on it.
            if (sameNoCase(seg.fldName, ENTRY_ORDER_SEG)) {
                seg.length = 0;
                compress = false;
                continue;
            }
            const FldDefObj* fld = merged->searchFldName(seg.fldName);
            if (!KQ_CHECK(fld != nullptr, "tmpFld != NULL")) continue;
            // The length is that of the merged field, which may have grown: 40 gives a segment of
            // 32, while 20 gives 0.
            seg.length = fld->length >= 32 ? 32 : 0;
            compress = fld->type == ALPHATEXT && fld->length >= 10;
        }
        copy.setCompressSw(compress);
        merged->addNewIndex(&copy);
    }

    // These two switches are only ever turned on here; if the program has them off, merged keeps
    // what it had. The description is taken over in any case.
    if (newDef->extHdrSw) merged->extHdrSw = true;
    if (newDef->hugeFileSw) merged->setHugeFileSw(true);
    merged->fileDesc = newDef->fileDesc;
}
