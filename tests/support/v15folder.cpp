/*
 * Generates version-15 data files in an empty folder and reports to the caller what was written.
 * buildDemoFolder switches the data folder, opens the database and calls buildFolder, which runs
 * the system writers in table order and gathers their results in one Written. writeIsamTable turns
 * a list of file specs into files: a DerivedDef gives the layout, sampleRecords the contents, and
 * writeIsam or, for counted files, writeIsamBulk does the writing. Both writers fill records
 * through fillRecord, stamp the definition into the open file, and clear the shared definition map
 * once the file object is gone.
 */
#include "support/v15folder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "engine/datafile.h"
#include "engine/errors.h"
#include "files/hvfileutil.h"
#include "platform/paths.h"
#include "records/ctengine.h"
#include "records/ctsession.h"
#include "records/genericfile.h"
#include "records/basefld.h"
#include "records/fldscramble.h"

namespace v15 {

namespace {

// Supplies its own record buffer, built from the file's definition, and points rec_ at it. That
// happens only after a successful open, so callers test isOpen() and rec() before filling
// anything.
class WriteFile : public GenericCtFileObj {
public:
    WriteFile(const std::string& name, const FileDefObj* def, uint32_t flags = 0)
        : GenericCtFileObj(name, def, flags) {
        if (isOpen()) {
            ownRec_ = std::make_unique<CtRecObj>(*fileDef());
            rec_ = ownRec_.get();
        }
    }
};

// Appends the value low byte first, whatever the byte order of the machine: 258 becomes 02 01 00
// 00. The cast to unsigned keeps the shift well behaved for negative values.
void put32(std::string& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out += char(uint32_t(value) >> (8 * i) & 0xFF);
}

// The length written in front counts the closing zero byte, so "IL" is stored as a length of 3,
// the two letters and a zero.
void putText(std::string& out, const std::string& text) {
    put32(out, int32_t(text.size() + 1));
    out += text;
    out += '\0';
}

// Writes the name, the number of entries, then the strings before the child folders. The count
// covers both kinds, and the tag before each entry tells them apart: 1 for a string, 0 for a
// folder. The root itself has no tag, as only the loop over children writes one.
void putFolder(std::string& out, const TreeFolder& folder) {
    putText(out, folder.name);
    put32(out, int32_t(folder.strings.size() + folder.folders.size()));
    for (const auto& [name, value] : folder.strings) {
        put32(out, 1);
        putText(out, name);
        putText(out, value);
    }
    for (const TreeFolder& child : folder.folders) {
        put32(out, 0);
        putFolder(out, child);
    }
}

}  // namespace

// Takes copies of the source's fields and indexes, so an edit changes this definition and leaves
// the program's own alone. The source must be initialised first, since its fields are read here by
// number, counting from 1. A null edit gives a plain copy.
DerivedDef::DerivedDef(FileDefObj& source, void (*edit)(Parts&)) {
    source.staticFileInit();
    fileDesc = source.fileDesc;
    extHdrSw = source.extHdrSw;
    // The programs of the suite give every file they create 8-byte record
    // offsets and store the switch with its definition: a file defined so
    // never held 4-byte ones.
    hugeFileSw = source.hugeFileSw;
    for (int32_t i = 1; i <= source.fieldCount(); ++i) parts_.fields.push_back(*source.getFldPhy(i));
    parts_.indexes = source.indexes();
    if (edit) edit(parts_);
}

// Hands the edited parts to the base definition. The loops work on copies, so parts_ stays as the
// edit left it.
void DerivedDef::addFieldsIndexes() {
    for (FldDefObj f : parts_.fields) addNewField(f);
    // Each index whole, with its flags: an index of the program stays one,
    // as version 15 kept it.
    for (IndexDefObj index : parts_.indexes) addNewIndex(&index);
}

std::string treeHex(const TreeFolder& root) {
    std::string blob;
    putFolder(blob, root);
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The byte must be unsigned: 0xE9 has to give the digits E and 9, where a signed char could
    // index before the table.
    for (unsigned char c : blob) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

namespace {

// Sets the record's fields from values, each value then becoming the text the
// file gives back for it; empty, or why not.
std::string fillRecord(CtFileObj& f, Values& values, const std::set<std::string>& scrambled) {
    // The same record buffer serves one record after another, so what the previous one left must
    // go first.
    f.rec()->initializeRecord();
    for (auto& [field, value] : values) {
        // The definition is asked for the name before the record is, so an unknown field ends in a
        // message and not in a lookup that cannot succeed.
        BaseFld* fld = f.fileDef()->searchFldName(field) ? f.rec()->fldPtr(field) : nullptr;
        if (!fld) return "no field " + field;
        // Scrambled text goes into the buffer as raw bytes, past the field's own conversion, and
        // values keeps the plain text. Zeroing the whole field first leaves a defined tail behind
        // a short text; a long one is cut at the field's length.
        if (scrambled.count(field)) {
            const FldDefObj* fd = fld->getFldDef();
            const std::string stored = scrambleFieldText(value.c_str(), value.size());
            std::memset(fld->getBufPtr(), 0, size_t(fd->length));
            std::memcpy(fld->getBufPtr(), stored.data(), std::min(stored.size(), size_t(fd->length)));
        } else {
            fld->cvtFromStr(value.c_str());
            // Reading the field back records what the file really holds, for example a text after
            // the field has shortened it, so later comparisons use the stored form.
            const char* stored = fld->cvtToStr();
            value = stored ? stored : "";
        }
    }
    return {};
}

// Sets the version on a copy of the definition and writes that copy as a resource into the file,
// which must still be open. The definition in use by the open file keeps its own version.
void stampDefinition(CtFileObj& f, const std::string& name, const std::string& version) {
    FileDefObj stamped;
    stamped = *f.fileDef();
    stamped.staticFileInit();
    stamped.defVersion = version;
    EngineResourceFile res(*f.engineFile(), name, f.openFlags());
    stamped.writeDefToFile(res);
}

void makeFolderOf(const std::string& name) {
    // Either kind of slash ends the folder part; a bare file name has no folder to make.
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos)
        platform::createDirectories(name.substr(0, slash));
}

}  // namespace

// Writes the records in order and stops at the first failure. The records are changed on the way:
// each value becomes its stored text. An empty Values stands for a gap, made by adding a record
// and deleting it again. seqNos runs parallel to records, with 0 for a gap, so a normal record, a
// gap and another record give a number, 0 and a number.
bool writeIsam(const std::string& name, FileDefObj& def, std::vector<Values>& records,
               const std::string& version, const std::set<std::string>& scrambled, std::string* why,
               std::vector<uint32_t>* seqNos) {
    if (seqNos) seqNos->clear();
    def.staticFileInit();
    makeFolderOf(name);
    std::string failure;
    {
        // The block ends the life of the file object before the definition map is cleared below.
        WriteFile f(name, &def);
        if (!f.isOpen() || !f.rec()) failure = "cannot be created";
        for (size_t n = 0; failure.empty() && n < records.size(); ++n) {
            Values& values = records[n];
            failure = fillRecord(f, values, scrambled);
            if (!failure.empty()) break;
            if (!f.addRecordPF()) {
                failure = "record " + std::to_string(n + 1) + " was refused";
                break;
            }
            // The number is taken before the deletion below, while the added record is still the
            // current one.
            if (seqNos) seqNos->push_back(values.empty() ? 0 : f.rec()->sequenceNo());
            if (values.empty() && !f.deleteRecord()) failure = "a gap could not be made";
        }
        if (failure.empty()) stampDefinition(f, name, version);
    }
    genericFileDefMap().clearAll();
    if (!failure.empty() && why) *why = name + ": " + failure;
    return failure.empty();
}

namespace {

// The value of one field in record n of count; key fields always get one.
std::string sampleValue(const FldDefObj& f, int n, int count, bool key) {
    if (f.isVirtual()) return {};
    // The last record leaves its non-key texts and e-mail addresses empty, to cover blank fields.
    // A single record is not treated as last, so it still gets values.
    const bool last = n == count - 1 && count > 1;
    const std::string number = std::to_string(n + 1);
    switch (f.type) {
        case ALPHATEXT:
        case MEMOTEXT:
        case MEMOTEXT36:
        case MEMOTEXT37:
        case MEMOTEXT38: {
            if (last && !key) return {};
            std::string text = "Caf\xE9 R\xF6sti " + number;
            // The second record fills a text field to its limit, one less than the declared
            // length. With length 51 that is 50 accented letters, the first four replaced by
            // "1001"; with length 3 only "10" is left.
            if (n == 1 && f.type == ALPHATEXT && f.length > 1) {
                text = std::string(size_t(f.length - 1), '\xE0');
                text.replace(0, std::min<size_t>(text.size(), 4),
                             std::to_string(1000 + n).substr(0, text.size()));
            }
            if (f.type == ALPHATEXT && f.length > 1 && text.size() > size_t(f.length - 1)) {
                // A short key keeps the record's number at its end, so keys stay apart.
                text.resize(size_t(f.length - 1));
                // For a key of length 6, record 12 is first cut to five characters, which would
                // look the same for its neighbours; putting the number over the end gives "Caf12".
                if (key && text.size() >= number.size())
                    text.replace(text.size() - number.size(), number.size(), number);
            }
            return text;
        }
        case TASKCODE:
        case CALREF:
        case USERID:
        case AOPID:
        case LOCATIONID:
        case MACROID:
        case EMAILTEMPLATE:
        case SYSLU:
            return "ID" + number;
        case CLIENTID:
        case SHORTVAL:
        case LONGVAL:
        case TKPR:
        case CATNO:
        case TCODE:
        case KDRACCT_OLD:
        case VENDOR_OLD:
        case GLACCOUNT:
        case VENDORID:
            return number;
        case MONEYVAL:
        case DOUBLEVAL:
            return std::to_string(n * 125 + 10) + ".25";
        case BOOLVAL:
            return n % 2 ? "Y" : "N";
        case CHARVAL:
            return std::string(1, char('A' + n % 26));
        case DATEVAL:
            // Days run from 10 to 27 and then repeat, so the date is valid for any n from 0 up.
            return "03/" + std::to_string(10 + n % 18) + "/2009";
        case PHONENO:
            return "555-01" + std::to_string(10 + n % 90);
        case EMAILADDR:
            return last && !key ? std::string() : "clerk" + number + "@example.com";
        default:
            // Types not listed give no value, and sampleRecords then leaves the field out of the
            // record.
            return {};
    }
}

}  // namespace

// Builds count records from sampleValue, which depends only on the field, the position and the
// count, so the same call gives the same data again. Only fields that got a value appear in a
// record.
std::vector<Values> sampleRecords(FileDefObj& def, int count) {
    def.staticFileInit();
    std::set<std::string> keys;
    // Only indexes that refuse duplicates matter here: their fields must have a value in each
    // record, even in the last one.
    for (const IndexDefObj& index : def.indexes())
        if (!index.duplicateSw())
            for (const IndexDefObj::SegInfo& seg : index.segs) keys.insert(seg.fldName);
    std::vector<Values> records;
    for (int n = 0; n < count; ++n) {
        Values values;
        for (int32_t i = 1; i <= def.fieldCount(); ++i) {
            const FldDefObj& f = *def.getFldPhy(i);
            const std::string value = sampleValue(f, n, count, keys.count(f.name) > 0);
            if (!value.empty()) values[f.name] = value;
        }
        // An empty record would be a gap: a file of texts only keeps them.
        for (int32_t i = 1; values.empty() && i <= def.fieldCount(); ++i) {
            const FldDefObj& f = *def.getFldPhy(i);
            const std::string value = sampleValue(f, n, count, true);
            if (!value.empty()) values[f.name] = value;
        }
        records.push_back(std::move(values));
    }
    return records;
}

// Writes count records quickly by converting each sample once and reusing its bytes; only the
// fields of unique indexes are set anew for each record. The data goes in without an index, which
// is built in one pass at the end. At least one sample is needed.
bool writeIsamBulk(const std::string& name, FileDefObj& def, const std::vector<Values>& samples,
                   int64_t count, const std::string& version, std::string* why) {
    def.staticFileInit();
    makeFolderOf(name);
    // The fields that keep records apart in a unique index.
    std::vector<const FldDefObj*> keys;
    // A field used by several unique indexes is listed once, so it is converted once per record.
    for (const IndexDefObj& index : def.indexes()) {
        if (index.duplicateSw()) continue;
        for (const IndexDefObj::SegInfo& seg : index.segs)
            if (const FldDefObj* f = def.searchFldName(seg.fldName);
                f && std::find(keys.begin(), keys.end(), f) == keys.end())
                keys.push_back(f);
    }
    std::string failure;
    {
        // Opened for data alone and for this writer alone, so no index is kept up while the
        // records go in.
        WriteFile f(name, &def, CT_OPEN_EXCLUSIVE | CT_OPEN_DATA_ONLY);
        if (!f.isOpen() || !f.rec() || samples.empty()) failure = "cannot be created";
        std::vector<std::string> sampleBytes;
        for (size_t i = 0; failure.empty() && i < samples.size(); ++i) {
            Values values = samples[i];
            failure = fillRecord(f, values, {});
            sampleBytes.emplace_back(f.rec()->bytes());
        }
        // Runs parallel to keys, which lets the loop below pair a field with its definition by
        // position. After a failure it stays empty, but then that loop does not run.
        std::vector<BaseFld*> keyFields;
        for (const FldDefObj* key : keys)
            if (failure.empty()) keyFields.push_back(f.rec()->fldPtr(key->name));
        for (int64_t n = 0; failure.empty() && n < count; ++n) {
            // Samples are taken in rotation: with 97 of them, record n = 100 starts from the bytes
            // of sample 3. Loading overwrites the key values of the record before, so the keys
            // must be set after it.
            f.rec()->loadBytes(sampleBytes[size_t(n) % sampleBytes.size()]);
            for (size_t k = 0; k < keys.size(); ++k)
                if (keyFields[k]) keyFields[k]->cvtFromStr(sampleValue(*keys[k], int(n), int(count), true).c_str());
            // A file written without its index keeps the numbers it is given.
            f.rec()->setSequenceNo(uint32_t(n + 1));
            if (!f.addRecordPF()) failure = "record " + std::to_string(n + 1) + " was refused";
        }
        // The records were numbered 1 to count by hand, so the file's own counter is brought up to
        // the last number given.
        if (failure.empty() && f.engineFile()->putHeaderValue(engine::kHeaderSerial, count) != engine::kOk)
            failure = "its serial-number counter was refused";
        if (failure.empty()) stampDefinition(f, name, version);
    }
    if (failure.empty()) {
        // The rebuild needs its own open, which comes only after the block above has released the
        // exclusive one.
        GenericCtFileObj indexed(name, &def, CT_OPEN_RAW);
        const int rebuilt = indexed.rebuild(0);
        if (rebuilt != engine::kOk) failure = "its index was not built (" + std::to_string(rebuilt) + ")";
    }
    genericFileDefMap().clearAll();
    if (!failure.empty() && why) *why = name + ": " + failure;
    return failure.empty();
}

// An index goes as a whole if any of its segments uses the field, since it would otherwise refer
// to a field the definition no longer has.
void dropField(DerivedDef::Parts& parts, const std::string& name) {
    std::erase_if(parts.fields, [&](const FldDefObj& f) { return f.name == name; });
    std::erase_if(parts.indexes, [&](const IndexDefObj& index) {
        for (const IndexDefObj::SegInfo& seg : index.segs)
            if (seg.fldName == name) return true;
        return false;
    });
}

// The new field lands right behind the one named by after, or at the end if after is null, empty
// or not found. Its position matters because the definition adds fields in this order.
void addField(DerivedDef::Parts& parts, const char* name, int32_t type, int32_t length, const char* after) {
    FldDefObj f;
    f.name = name;
    f.desc = name;
    f.type = type;
    f.length = length;
    auto at = parts.fields.end();
    if (after && *after)
        for (auto it = parts.fields.begin(); it != parts.fields.end(); ++it)
            if (it->name == after) at = it + 1;
    parts.fields.insert(at, f);
}

// The distinct sample records a file written in bulk cycles through.
constexpr int kBulkSamples = 97;
// The records of each other file of an office-sized folder.
constexpr int kOfficeTableRecords = 400;

// Writes the listed files under folder, skipping the omitted ones and stopping at the first
// failure. Small files leave their stored records and sequence numbers in out; counted files leave
// only their record count in out.bulk. adjust, if given, may change the generated records before
// they are written.
bool writeIsamTable(const std::vector<IsamSpec>& files, const std::string& folder, const Options& options,
                    Written& out, std::string* why,
                    void (*adjust)(const std::string& name, std::vector<Values>& records)) {
    const int clients = options.clientCount > 0 ? options.clientCount : 1;
    for (const IsamSpec& file : files) {
        if (options.omit.count(file.name)) continue;
        // Files named in options.result keep the program's own definition without the edit, and
        // none of their fields are scrambled.
        const bool asVersion16 = options.result.count(file.name) > 0;
        DerivedDef def(file.def(), asVersion16 ? nullptr : file.edit);
        const std::string name = folder + file.name;
        if (options.years > 0 && (file.perYear > 0 || file.perClient > 0)) {
            // The office's clients and transactions: counted, not tabled.
            const int64_t count = int64_t(clients) * (file.perClient + int64_t(options.years) * file.perYear);
            std::vector<Values> samples = sampleRecords(def, kBulkSamples);
            if (adjust) adjust(file.name, samples);
            if (!writeIsamBulk(name, def, samples, count, kV15Version, why)) return false;
            out.bulk[name] = count;
            continue;
        }
        // A reference into out, so the stored texts that writeIsam puts back into the records
        // reach the caller.
        std::vector<Values>& records = out.isam[name];
        // An office's code tables and settings do not grow with its clients
        // past what an office keeps (their keys would run out, too).
        const int tableRecords = std::min(clients, kOfficeTableRecords);
        records = sampleRecords(def, file.records > 0 ? file.records : tableRecords);
        if (adjust) adjust(file.name, records);
        if (!writeIsam(name, def, records, kV15Version,
                       asVersion16 ? std::set<std::string>{} : file.scrambled, why, &out.seqNos[name]))
            return false;
    }
    return true;
}

// Writes the low bytes of value, lowest first, and drops what does not fit: 0x1234 in two bytes is
// 34 12. bytes may be at most 8, the width of the value.
void putLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i) & 0xFF);
}

// Appends exactly width characters: "IL" at width 4 is padded with two fill characters, and longer
// text is cut.
void putFixed(std::string& out, const std::string& text, size_t width, char fill) {
    out += text.substr(0, width);
    if (text.size() < width) out.append(width - text.size(), fill);
}

// Binary mode keeps line ends and zero bytes as given. A folder that could not be made shows up as
// a failed open. The result of closing counts too, since buffered bytes may reach the disk only
// then.
bool writeFlat(const std::string& name, const std::string& bytes, std::string* why) {
    const std::string path = platform::toNative(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        if (f) std::fclose(f);
        if (why) *why = name + ": cannot be written";
        return false;
    }
    return std::fclose(f) == 0;
}

// The order here is the order in which buildFolder writes the systems, and the names are the ones
// options.systems is matched against.
const std::vector<SystemWriter>& systemWriters() {
    static const std::vector<SystemWriter> table = {
        {"System Configuration", &writeSystemConfiguration},
        {"Docketra", &writePractice},
        {"Vanto", &writeBilling},
        {"General Ledger", &writeGeneralLedger},
        {"Accounts Payable", &writePayables},
        {"Trust Accounting", &writeTrust},
    };
    return table;
}

Options officeOptions(double scale) {
    Options options;
    options.clientCount = std::max(3, int(std::lround(10000 * scale)));
    options.years = 5;
    options.ledgerClients = std::max(1, int(std::lround(100 * scale)));
    options.officeClients = true;
    return options;
}

// Needs a data folder that exists and is empty, so existing data is not mixed with generated
// files. Results are gathered locally and moved to written only when the chosen systems have all
// succeeded; files written before a failure stay on disk.
bool buildFolder(const Options& options, Written* written, std::string* why) {
    const std::string folder = platform::dataFolder();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        if (why) *why = "no such folder: " + folder;
        return false;
    }
    if (!std::filesystem::is_empty(folder, ec)) {
        if (why) *why = "the folder is not empty: " + folder;
        return false;
    }
    Written out;
    for (const SystemWriter& system : systemWriters()) {
        // An empty set of systems means the whole table.
        if (!options.systems.empty() && !options.systems.count(system.name)) continue;
        if (!system.write(options, out, why)) return false;
        out.systems.push_back(system.name);
    }
    if (written) *written = std::move(out);
    return true;
}

bool buildDemoFolder(const std::string& folder, const Options& options, Written* written, std::string* why) {
    std::error_code ec;
    // The path is made absolute before the change of directory below, which would otherwise give a
    // relative path another meaning.
    const std::string absolute = std::filesystem::absolute(folder, ec).lexically_normal().string();
    std::filesystem::create_directories(absolute, ec);
    if (!std::filesystem::is_directory(absolute, ec)) {
        if (why) *why = "no such folder: " + absolute;
        return false;
    }
    if (!std::filesystem::is_empty(absolute, ec)) {
        if (why) *why = "the folder is not empty: " + absolute;
        return false;
    }
    // The folder has passed its checks by now, so the early returns above leave the data folder
    // setting untouched. It must be set before the database is opened and the files are built.
    const std::string saved = platform::dataFolder();
    platform::setDataFolder(absolute);
    hvchdir(absolute);
    initializeDatabase(false);
    // The result is kept rather than returned at once, so that the database is closed and the old
    // data folder restored after a failed build as well.
    const bool built = buildFolder(options, written, why);
    closeDatabase(true, true);
    platform::setDataFolder(saved);
    return built;
}

}  // namespace v15
