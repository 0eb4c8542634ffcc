// The practice-management conversion over the builder's whole practice
// folder: every client, contact and case record field by field against the
// builder's tables, the import files, the attachment stores, the dump of the
// damaged contact, the cross-references and e-mail cross-references, the
// search indexes, the whole log line by line, every feature report, and a
// second run that changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <tuple>
#include <set>
#include <string>
#include <vector>

#include "kqconv_fixtures.h"
#include "platform/clock.h"
#include "practice/kqclient.h"
#include "practice/kqcontact.h"
#include "rules/convrun.h"
#include "support/v15_file.h"
#include "engine/datafile.h"
#include "practice/kqfiletable.h"
#include "records/fldtypes.h"

namespace {

using kqtest::KQConvTest;
using testsupport::OpenFile;
using Record = std::map<std::string, std::string>;

// Every record of a data file by field name (virtual fields left out), with
// "#seq" its sequence number, in physical order.
std::vector<Record> records(const std::string& name) {
    std::vector<Record> out;
    genericFileDefMap().clearAll();
    {
        OpenFile f(name, nullptr);
        if (!f.isOpen()) return out;
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            Record r;
            for (int i = 1; i <= f.fileDef()->fieldCount(); ++i) {
                const FldDefObj* fd = f.fileDef()->getFldPhy(i);
                if (!fd->isVirtual()) r[fd->name] = f.text(fd->name.c_str());
            }
            r["#seq"] = std::to_string(f.getCurrSeqNo());
            out.push_back(std::move(r));
        }
    }
    genericFileDefMap().clearAll();
    return out;
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The pieces of a text between separators: none for the empty text, every
// piece (empty ones too) otherwise.
std::vector<std::string> pieces(const std::string& text, char separator) {
    std::vector<std::string> out;
    for (size_t start = 0; !text.empty();) {
        const size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

std::string upperText(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// An old contact as the reader leaves it, by its version-16 fields: what the
// record copy carries and the reader moves; changedOut says whether the
// reader changed the record.
Record carriedContact(const v15::Values& o, uint32_t seq, bool* changedOut) {
    const auto was = [&](const char* f) { return o.count(f) ? o.at(f) : std::string(); };
    const std::string key = was("RP_Key");
    const bool firm = key.find('/') == std::string::npos;
    const std::string extension = trimmed(was("Work_Phone_Ext"));
    Record expected = {
        {"RP_Key", was("RP_Key")},
        {"Name", was("Name")},
        // A firm's contact without an organisation is its own.
        {"Organization", firm && was("Organization").empty() ? key : was("Organization")},
        {"First_Name", was("First_Name")},
        {"Last_Name", was("Last_Name")},
        // The extension joins the phone; its field keeps it.
        {"Work_Phone",
         extension.empty() ? was("Work_Phone") : was("Work_Phone") + "x" + extension.substr(0, 5)},
        {"Work_Phone_Ext", was("Work_Phone_Ext")},
        {"Home_Phone", was("Home_Phone")},
        {"Web_Page", was("Web_Page")},
        {"RP_Cat", was("RP_Cat")},
        {"Comments", was("Comments")},
        // The one address fills the first block; its long state is kept apart.
        {"Addr1_Line1", was("Addr1")},
        {"Addr1_Line2", was("Addr2")},
        {"Addr1_Line3", was("Addr3")},
        {"Addr1_City", was("City")},
        {"Addr1_Zip", was("Zip")},
        {"Addr1_Country", was("Country")},
        {"Addr1_State", ""},
        {"V15_State", trimmed(was("State"))},
        // The fax, mobile phone and e-mail address under their new names.
        {"Work_Fax", was("Fax_Phone")},
        {"Cellular_Phone", was("Cell_Phone")},
        {"Email_Address1", was("Email_Address")},
        {"Org_Sw", firm && (was("Organization").empty() || upperText(was("Organization")) == upperText(key))
                       ? "Y"
                       : "N"},
        {"#seq", std::to_string(seq)},
    };
    // The firm's other addresses fill the second and third blocks: the
    // lines of each cut to their fields, the states as their codes.
    const std::map<std::string, std::string> stateCodes = {{"", ""}, {"New York", "NY"}, {"Ontario", "Ont"}};
    bool& changed = *changedOut;
    changed = !extension.empty() || (firm && was("Organization").empty());
    for (const auto& [alt, block] : {std::pair{"Alt1_", "Addr2_"}, std::pair{"Alt2_", "Addr3_"}}) {
        const std::string from(alt), to(block);
        for (const char* f : {"Address", "City", "State", "Zip"})
            expected[from + f] = was((from + f).c_str());
        expected[to + "City"] = was((from + "City").c_str());
        expected[to + "Zip"] = was((from + "Zip").c_str());
        expected[to + "State"] = stateCodes.at(was((from + "State").c_str()));
        changed |= expected[to + "State"] != was((from + "State").c_str());
        std::string text = was((from + "Address").c_str()), unified;
        for (size_t c = 0; c < text.size(); ++c) {
            unified += text[c] == '\r' ? '\n' : text[c];
            if (text[c] == '\r' && c + 1 < text.size() && text[c + 1] == '\n') ++c;
        }
        const std::vector<std::string> lines = pieces(unified, '\n');
        for (size_t k = 0; k < 3; ++k)
            expected[to + "Line" + std::to_string(k + 1)] = k < lines.size() ? lines[k].substr(0, 35) : "";
    }
    return expected;
}

// ---- The contacts the builder finds or adds, derived from the builder's
// tables: each client record's client and contact person as prospective
// contacts, found in or added to a book of the contacts that starts with the
// old file's, as the builder's matching rules decide.

const char* const kPhoneTargets[4] = {"Work_Phone", "Work_Fax", "Home_Phone", "Cellular_Phone"};
const char* const kBlockParts[7] = {"Line1", "Line2", "Line3", "City", "State", "Zip", "Country"};

bool workRelated(const std::string& field) {
    const std::string f = upperText(field);
    return f == "WORK_PHONE" || f == "WORK_FAX" || f == "WORK_PHONE2";
}

// A value as the matching sees it: separators (for phones) and repeated or
// leading blanks dropped, case ignored.
std::string cleaned(const std::string& text, bool phone) {
    std::string out;
    for (char c : text) {
        if (phone && std::string(" ()-./\\").find(c) != std::string::npos) continue;
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// 1 ours empty, 2 theirs empty, 4 equal, 8 a conflict.
int compared(const std::string& ours, const std::string& theirs, bool phone) {
    const std::string a = cleaned(ours, phone), b = cleaned(theirs, phone);
    if (a.empty()) return 1;
    if (b.empty()) return 2;
    return a == b ? 4 : 8;
}

std::string lastFirst(const std::string& text) {
    const std::string s = trimmed(text);
    if (s.find('/') != std::string::npos) return s;
    size_t p = s.rfind(' ');
    if (p == std::string::npos || p == 0) return s;
    std::string surname = trimmed(s.substr(p + 1)), given = trimmed(s.substr(0, p));
    if (upperText(surname) == "JR." || upperText(surname) == "SR.") {
        const size_t p2 = given.rfind(' ');
        if (p2 != std::string::npos && p2 > 0) {
            surname = trimmed(s.substr(p2 + 1));
            given = trimmed(s.substr(0, p2));
        }
    }
    return surname.empty() || given.empty() ? s : surname + "/" + given;
}

std::string firstLast(const std::string& key) {
    const size_t slash = key.find('/');
    if (slash == std::string::npos) return key;
    return trimmed(trimmed(key.substr(slash + 1)) + " " + trimmed(key.substr(0, slash)));
}

struct Prospect {
    std::string key, name, organization, email, web;
    std::string address[7];
    std::string phones[4];  // main, fax, home, cellular
    bool isClient = false, isPerson = false;
};

struct Found {
    std::string rpKey;
    int addrNo = -1;
    std::string phoneFld[4];
    int emailNo = -1;
};

class ContactBook {
public:
    // The old contacts as the reader carries them; room: the characters each
    // field of the converted file keeps.
    ContactBook(const std::vector<Record>& carried, std::map<std::string, size_t> room, Record blank)
        : room_(std::move(room)), blank_(std::move(blank)) {
        for (const Record& r : carried) contacts.push_back({r, false});
    }

    struct Entry {
        Record rec;
        bool added;
    };
    std::vector<Entry> contacts;

    // One version-15 client record: its contacts found or added, its two name-map entries.
    void clientRecord(const v15::Values& o, const FileDefObj& clientDef, Found* client, Found* contact,
                      bool* hasClient, bool* hasContact) {
        const auto was = [&](const char* f) { return o.count(f) ? o.at(f) : std::string(); };
        // What the builder keeps of a field: its text less the field's last character.
        const auto slot = [&](const char* f, const std::string& text) {
            return text.substr(0, size_t(clientDef.searchFldName(f)->length - 1));
        };
        const auto phone = [&](const char* p, const char* ext) {
            return slot(p, was(ext).empty() ? was(p) : was(p) + "x" + was(ext));
        };
        const std::string id = slot("Client_ID", was("Client_ID")), name = slot("Name", was("Name")),
                          person = slot("Contact", was("Contact"));
        clientId_ = trimmed(id);
        inactive_ = was("Inactive") == "Y";
        cache_.clear();
        categories_.clear();
        const auto prospect = [&](bool isClient) {
            Prospect p;
            p.isClient = isClient;
            p.isPerson = !isClient;
            if (!isClient && upperText(trimmed(person)) != "*SAME") {
                p.name = trimmed(person);
                if (!p.name.empty() && p.name[0] == '*') p.name.erase(0, 1);
                if (!p.name.empty()) p.key = lastFirst(p.name);
            } else {
                p.key = trimmed(name);
                if (p.key.empty())
                    p.key = "Conversion/" + trimmed(id);
                else
                    p.name = firstLast(p.key);
            }
            if (name.find('/') == std::string::npos) p.organization = name;
            const char* fields[7] = {"Addr1", "Addr2", "Addr3", "City", "State", "Zip", "Country"};
            for (int f = 0; f < 7; ++f) p.address[f] = slot(fields[f], was(fields[f]));
            p.address[4] =
                slot("State", longStateCode(was("State"), clientDef.searchFldName("State")->length));
            p.phones[0] = phone("Phone", "Phone_Ext");
            p.phones[1] = phone("Fax_Phone", "Fax_Phone_Ext");
            p.phones[2] = slot("Home_Phone", was("Home_Phone"));
            p.phones[3] = slot("Cellular_Phone", was("Cellular_Phone"));
            if (!isClient) p.email = slot("Email_Address", was("Email_Address"));
            p.web = slot("Web_Page", was("Web_Page"));
            for (std::string* t : {&p.key, &p.name, &p.organization, &p.email, &p.web}) *t = trimmed(*t);
            for (std::string& t : p.address) t = trimmed(t);
            for (std::string& t : p.phones) t = cleaned(t, true).empty() ? "" : trimmed(t);
            return p;
        };
        Prospect a = prospect(true), b = prospect(false);
        if (b.key.empty()) {
            b.key = a.key;
            b.name = a.name;
            b.isClient = true;
            a = b;
            b.key.clear();
        }
        *hasClient = *hasContact = false;
        if (was("Secure_Client") == "Y") return;
        Found res;
        bool reachable = !b.email.empty();
        for (const std::string& p : b.phones) reachable |= !p.empty();
        if (b.key.empty() && reachable) {
            b.key = a.key;
            b.name = a.name;
            b.isClient = true;
        }
        if (!b.key.empty()) {
            use(b.key, findOrAdd(b, res));
            categories_[res.rpKey] |= 2;
        } else {
            res.addrNo = res.emailNo = 0;
            for (int i = 0; i < 4; ++i) res.phoneFld[i] = kPhoneTargets[i];
            res.rpKey.clear();
        }
        *contact = res;
        *hasContact = true;
        if (!a.key.empty()) {
            use(a.key, findOrAdd(a, res));
            categories_[res.rpKey] |= 1;
            *client = res;
            *hasClient = true;
        }
        for (const auto& [key, bits] : categories_) {
            Entry* e = byKey(key);
            if (!e) continue;
            std::string cats = e->rec["RP_Cat"];
            std::vector<std::string> tokens = pieces(cats, '|');
            bool grew = false;
            for (const auto& [bit, token] : {std::pair{1, "Client"}, std::pair{6, "Client Contact"}}) {
                if (!(bits & bit)) continue;
                if (std::none_of(tokens.begin(), tokens.end(),
                                 [&](const std::string& t) { return upperText(t) == upperText(token); })) {
                    tokens.push_back(token);
                    grew = true;
                }
            }
            if (!grew) continue;
            std::stable_sort(tokens.begin(), tokens.end(), [](const std::string& x, const std::string& y) {
                return upperText(x) < upperText(y);
            });
            cats.clear();
            for (const std::string& t : tokens) cats += (cats.empty() ? "" : "|") + t;
            set(e->rec, "RP_Cat", cats);
        }
    }

private:
    Entry* byKey(const std::string& key) {
        for (Entry& e : contacts)
            if (e.rec["RP_Key"] == key) return &e;
        return nullptr;
    }
    void set(Record& rec, const std::string& field, const std::string& value) {
        const auto it = room_.find(field);
        rec[field] = it == room_.end() ? value : value.substr(0, it->second);
    }
    void use(const std::string& key, size_t found) {
        if (!found) return;
        std::vector<size_t>& list = cache_[upperText(key)];
        if (std::find(list.begin(), list.end(), found) == list.end()) list.push_back(found);
    }
    int addressNo(const Prospect& p, Record& c) {
        if (std::all_of(std::begin(p.address), std::end(p.address),
                        [](const std::string& t) { return t.empty(); }))
            return 0;
        for (int k = 1; k <= 3; ++k) {
            bool equal = true;
            for (int f = 0; f < 7 && equal; ++f)
                equal = cleaned(p.address[f], false) ==
                        cleaned(c["Addr" + std::to_string(k) + "_" + kBlockParts[f]], false);
            if (equal) return k;
        }
        return -1;
    }
    int agreement(const Prospect& p, Record& c, Found& res) {
        int all = 0;
        res.emailNo = 0;
        for (int i = 0; i < 4; ++i) {
            res.phoneFld[i] = kPhoneTargets[i];
            int r = compared(p.phones[i], c[kPhoneTargets[i]], true);
            if (r == 8 && i == 0) {
                r = compared(p.phones[i], c["Work_Phone2"], true);
                if (r != 8) res.phoneFld[i] = "Work_Phone2";
            }
            all |= r;
        }
        int firstEmpty = 0, r = 0;
        for (int j = 1; j <= 3; ++j) {
            r = compared(p.email, c["Email_Address" + std::to_string(j)], false);
            if (r == 2 && !firstEmpty) firstEmpty = j;
            if (r == 1 || r == 4) {
                res.emailNo = j;
                break;
            }
        }
        if (!res.emailNo && firstEmpty) {
            res.emailNo = firstEmpty;
            r = 2;
        }
        all |= r;
        r = compared(p.web, c["Web_Page"], false);
        if (r != 8) all |= r;
        return all;
    }
    bool note(Record& c, const std::string& field, const std::string& value) {
        if (field.empty() || value.empty()) return false;
        const std::string text = "[Client_ID=" + clientId_ + "; " + field + "=" + value + "]";
        std::string& comments = c["Comments"];
        if (comments.find(text) != std::string::npos) return false;
        comments = comments.empty() ? text : comments + "\r\n" + text;
        return true;
    }
    void merge(const Prospect& p, Record& c) {
        for (int i = 0; i < 4; ++i) {
            const std::string field = kPhoneTargets[i], value = p.phones[i];
            if ((!workRelated(field) && !p.isPerson) || value.empty()) continue;
            int r = compared(value, c[field], true);
            if (r == 2) {
                set(c, field, value);
                continue;
            }
            if (r == 8 && field == "Work_Phone") {
                r = compared(value, c["Work_Phone2"], true);
                if (r == 2) {
                    set(c, "Work_Phone2", value);
                    continue;
                }
            }
            if (r == 8) note(c, field, value);
        }
        if (!p.email.empty()) {
            int firstEmpty = 0;
            bool present = false;
            for (int j = 1; j <= 3 && !present; ++j) {
                const int r = compared(p.email, c["Email_Address" + std::to_string(j)], false);
                present = r == 4;
                if (r == 2 && !firstEmpty) firstEmpty = j;
            }
            if (!present && firstEmpty)
                set(c, "Email_Address" + std::to_string(firstEmpty), p.email);
            else if (!present)
                note(c, "Email_Address1", p.email);
        }
        if (!p.web.empty()) {
            const int r = compared(p.web, c["Web_Page"], false);
            if (r == 2) set(c, "Web_Page", p.web);
            if (r == 8) note(c, "Web_Page", p.web);
        }
    }
    std::string attemptKey(const std::string& key, int n) {
        if (n == 0) return key;
        const std::string suffix = " (" + std::to_string(n) + ")";
        return key.substr(0, 50 - suffix.size()) + suffix;
    }
    // A new contact of a prospective one under the key of attempt n.
    size_t add(const Prospect& p, int n) {
        Record c = blank_;
        const std::string key = attemptKey(p.key, n);
        set(c, "RP_Key", key);
        set(c, "Name", p.name);
        if (const size_t slash = p.key.find('/'); slash != std::string::npos) {
            set(c, "First_Name", trimmed(p.key.substr(slash + 1)));
            set(c, "Last_Name", trimmed(p.key.substr(0, slash)));
        }
        const bool firm = upperText(p.key) == upperText(p.organization);
        if (firm) c["Org_Sw"] = "Y";
        set(c, "Organization", firm ? key : p.organization);
        c["Comments"] = "Added by MIGRAT16";
        const bool home = !firm && p.organization.empty();
        if (home) {
            c["Addr_No"] = "2";
            const char* sources[4] = {"Home_Phone", "Cellular_Phone", "Work_Phone", "Work_Fax"};
            for (int i = 0; i < 4; ++i) c["Phone" + std::to_string(i + 1) + "_Src"] = sources[i];
        }
        for (int f = 0; f < 7; ++f)
            set(c, std::string(home ? "Addr2_" : "Addr1_") + kBlockParts[f], p.address[f]);
        for (int i = 0; i < 4; ++i)
            if (workRelated(kPhoneTargets[i]) || p.isPerson) set(c, kPhoneTargets[i], p.phones[i]);
        set(c, "Email_Address1", p.email);
        set(c, "Web_Page", p.web);
        if (n > 0 || inactive_) c["Do_Not_Sync"] = "Y";
        contacts.push_back({c, true});
        return contacts.size();
    }
    // The contact found or added for a prospective one (its place in the book
    // from 1; 0 none).
    size_t findOrAdd(const Prospect& p, Found& res) {
        res.rpKey.clear();
        res.addrNo = res.emailNo = -1;
        if (p.key.empty()) return 0;
        size_t found = 0, firstCached = 0;
        bool mayAdd = true, byKeyAtZero = false;
        std::set<std::string> tried;
        if (const auto it = cache_.find(upperText(p.key)); it != cache_.end()) {
            for (size_t place : it->second) {
                Record& c = contacts[place - 1].rec;
                res.addrNo = p.isClient ? addressNo(p, c) : 0;
                if (res.addrNo >= 0) {
                    const int r = agreement(p, c, res);
                    if (!(r & 8) || (r & 4)) {
                        merge(p, c);
                        found = place;
                        break;
                    }
                    if (!p.isPerson) {
                        found = place;
                        break;
                    }
                }
                tried.insert(c["RP_Key"]);
                if (!firstCached) firstCached = place;
            }
            if (!p.isPerson) mayAdd = false;
        }
        int n = 0;
        for (; !found; ++n) {
            const std::string candidate = attemptKey(p.key, n);
            if (tried.count(candidate)) continue;
            Entry* e = byKey(candidate);
            if (!e) break;
            res.addrNo = p.isClient ? addressNo(p, e->rec) : 0;
            if (res.addrNo < 0) continue;
            const int r = agreement(p, e->rec, res);
            bool take = false, withMerge = false;
            if (res.addrNo > 0) {
                take = withMerge = !(r & 8) || (r & 4);
            } else if (r & 4) {
                take = withMerge = true;
            } else {
                take = r == 1 || !p.isPerson;
            }
            if (!take) continue;
            if (withMerge) merge(p, e->rec);
            found = size_t(e - contacts.data()) + 1;
            byKeyAtZero = n == 0;
        }
        if (!found) {
            if (!mayAdd) {
                // The contact reused names the phone fields it is compared on.
                found = firstCached;
                agreement(p, contacts[found - 1].rec, res);
                res.addrNo = -1;
                res.emailNo = 1;
            } else {
                found = add(p, n);
                res.addrNo = addressNo(p, contacts[found - 1].rec);
                agreement(p, contacts[found - 1].rec, res);
            }
        }
        Record& c = contacts[found - 1].rec;
        if (byKeyAtZero && !inactive_ && upperText(c["Do_Not_Sync"]) == "Y") c["Do_Not_Sync"] = "N";
        res.rpKey = c["RP_Key"];
        if (c["Name"].empty() && !p.name.empty()) set(c, "Name", p.name);
        return found;
    }

    std::map<std::string, size_t> room_;
    Record blank_;
    std::string clientId_;
    bool inactive_ = false;
    std::map<std::string, std::vector<size_t>> cache_;
    std::map<std::string, int> categories_;
};

class KQFolderTest : public KQConvTest {
protected:
    void SetUp() override {
        KQConvTest::SetUp();
        v15::Options options;
        options.systems = {"Docketra"};
        options.practiceConversion = true;
        written = build(options);
        // The damaged contact's bytes as the file holds them.
        genericFileDefMap().clearAll();
        {
            OpenFile contacts("KQSYSTEM\\KQRELATE", nullptr, CT_OPEN_DATA_ONLY);
            contacts.setIndex(-1);
            contacts.clearRecord();
            while (contacts.stepRecord(CT_NEXT))
                if (contacts.getCurrSeqNo() == 0xFFFFFFFFu)
                    damaged =
                        std::string(contacts.rec()->bytes().substr(0, size_t(contacts.rec()->fixedLen())));
        }
        genericFileDefMap().clearAll();
        arc0 = bytesOf(native("KQArc0.dat"));
    }
    void convert() {
        stopPracticeLayer();
        ASSERT_TRUE(startPracticeLayer(""));
        KQConvManager manager(&left, &log(), &run, {}, &cleared);
        manager.convert();
        clientNames = manager.context().clientNameMap;
        contactNames = manager.context().contactNameMap;
    }

    v15::Written written;
    std::string damaged;
    std::string arc0;
    std::vector<std::string> left;
    ConvRunState run;
    bool cleared = false;
    RelPtyNameMap clientNames, contactNames;
};

// The highest sequence number among a file's records, and its counter.
std::pair<int64_t, int64_t> numbering(const std::string& name) {
    int64_t highest = 0, serial = -1;
    for (const Record& r : records(name)) highest = std::max<int64_t>(highest, std::stoll(r.at("#seq")));
    genericFileDefMap().clearAll();
    {
        OpenFile f(name, nullptr);
        if (f.isOpen()) f.engineFile()->getHeaderValue(engine::kHeaderSerial, &serial);
    }
    genericFileDefMap().clearAll();
    return {highest, serial};
}

// A new record's values as a version-16 file class starts it, for the fields
// nothing fills.
template <class File>
Record blankRecord() {
    Record blank;
    genericFileDefMap().clearAll();
    {
        File f(KQ_OPEN_NO_SIDE_FILES);
        if (!f.isOpen()) return blank;
        f.rec()->initializeRecord();
        for (int i = 1; i <= f.fileDef()->fieldCount(); ++i) {
            const FldDefObj* fd = f.fileDef()->getFldPhy(i);
            if (fd->isVirtual()) continue;
            const char* t = f.rec()->fldRef(fd->name.c_str()).cvtToStr();
            blank[fd->name] = t ? t : "";
        }
    }
    genericFileDefMap().clearAll();
    return blank;
}

// An empty record of a data file's own definition: the values a copied field
// holds when the old record held nothing.
Record emptyRecord(const std::string& name) {
    Record empty;
    genericFileDefMap().clearAll();
    {
        OpenFile f(name, nullptr);
        if (!f.isOpen()) return empty;
        f.rec()->initializeRecord();
        for (int i = 1; i <= f.fileDef()->fieldCount(); ++i) {
            const FldDefObj* fd = f.fileDef()->getFldPhy(i);
            if (!fd->isVirtual()) empty[fd->name] = f.text(fd->name.c_str());
        }
    }
    genericFileDefMap().clearAll();
    return empty;
}

// The names of a definition's fields, in physical order.
std::vector<std::string> fieldNames(const FileDefObj& def) {
    std::vector<std::string> out;
    for (int i = 1; i <= def.fieldCount(); ++i) out.push_back(def.getFldPhy(i)->name);
    return out;
}

std::unique_ptr<FileDefObj> laidOut(std::unique_ptr<FileDefObj> def) {
    def->staticFileInit();
    return def;
}

// The converted file's fields in physical order.
std::vector<std::string> convertedFields(const std::string& name) {
    std::vector<std::string> out;
    genericFileDefMap().clearAll();
    {
        OpenFile f(name, nullptr);
        if (f.isOpen()) out = fieldNames(*f.fileDef());
    }
    genericFileDefMap().clearAll();
    return out;
}

// The "Add Field" lines of a merge: every program field of the version-16
// definition (and the extra names given) that the renamed stored definition
// lacks, in the order the converted file holds them.
std::vector<std::string> addedFields(const std::string& file, const FileDefObj& program,
                                     const std::set<std::string>& stored,
                                     const std::set<std::string>& extra) {
    std::set<std::string> wanted = extra;
    for (int i = 1; i <= program.fieldCount(); ++i)
        if (program.getFldPhy(i)->lockedSw()) wanted.insert(program.getFldPhy(i)->name);
    std::vector<std::string> out;
    for (const std::string& name : convertedFields(file))
        if (wanted.count(name) && !stored.count(name)) out.push_back("  Add Field \"" + name + "\"");
    return out;
}

std::set<std::string> renamedNames(const FileDefObj& def, const std::map<std::string, std::string>& renames) {
    std::set<std::string> out;
    for (const std::string& name : fieldNames(def)) out.insert(renames.count(name) ? renames.at(name) : name);
    return out;
}

std::string lengthLine(const char* field, int from, int to) {
    return "  Changing \"" + std::string(field) + "\" field length from \"" + std::to_string(from) +
           "\" to \"" + std::to_string(to) + "\".";
}

const char* const kNote = "  >>>Note: Did not reduce length of existing field.";

// The log, line by line: the rename passes' scan of every row with what the
// merge did to the client and contact files, then each file's conversion and
// its result, then the end.
TEST_F(KQFolderTest, TheLogAndTheFeatureReportsNameEveryStepInOrder) {
    convert();
    const auto contact15 = laidOut(v15::kqContactDef15(30, 121, true));
    const auto client15 = laidOut(v15::kqClientDef15(30));
    const auto contact16 = laidOut(kqShippedFile(6).makeDef());
    const auto client16 = laidOut(kqShippedFile(0).makeDef());
    const int contactState = contact15->searchFldName("State")->length;
    const int contactEmail = contact15->searchFldName("Email_Address")->length;
    const int clientState = client15->searchFldName("State")->length;

    // The table: the contact file first, the catalogue's other files, the stores, the import files.
    struct Row {
        std::string name, title;
        int result;
        std::vector<std::string> scan, conversion;
    };
    std::vector<Row> rows;
    // What the comparison gives each file as the builder writes it (3 data, 1 definition, 0 nothing):
    // the client and case files change shape; the rest, the journal, record history and eNotes
    // with their 8-byte record offsets too, keep their records.
    const std::map<std::string, int> results = {
        {"kqclient", 3}, {"kqjrnl", 1},   {"kqcal", 1},    {"kqdocmgt", 1}, {"kqfee", 1},    {"kqcost", 1},
        {"kqcalcod", 1}, {"kqempl", 1},   {"kqcat", 1},    {"kqtcode", 1},  {"kqtbcode", 1}, {"kqloc", 1},
        {"kqmacro", 1},  {"kqseccas", 1}, {"kqrellnk", 0}, {"kqaudit", 0},  {"kqenote", 1},  {"kqcourt", 1},
        {"litcase", 3}};
    const auto lower = [](std::string t) {
        for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    for (const v15::CatalogueArea& area : v15::catalogue15()) {
        for (size_t n = 0; n < area.files.size(); ++n) {
            const v15::CatalogueFile& file = area.files[n];
            if (file.name == "KQRELATE") continue;
            std::string title = "Client Related";
            if (area.name == "KQSYSTEM" && (file.flags & 0x40))
                title = laidOut(kqShippedFile(int(n)).makeDef())->fileDesc;
            else if ((file.flags & 9) == 9)
                title = "System Lookup";
            rows.push_back(
                {lower(area.name + "\\" + file.name), title, results.at(lower(file.name)), {}, {}});
        }
    }
    rows.insert(rows.begin(), {"kqsystem\\kqrelate", contact16->fileDesc, 3, {}, {}});
    rows.push_back({"kqarc1", "Email Attachments", 0, {}, {}});
    rows.push_back({"kqsystem\\kqimpdfn", "Import Definition", 3, {}, {}});
    rows.push_back({"kqsystem\\kqimptfm", "Import Field Map", 3, {}, {}});
    ASSERT_EQ(rows.size(), 23u);
    Row& contact = rows[0];
    Row& client = rows[1];
    ASSERT_EQ(client.name, "kqsystem\\kqclient");

    // The contacts' long state and e-mail address stay as long as the firm made
    // them; the three old names take their new ones; the rest is added.
    contact.scan = {
        lengthLine("State", contactState, 4),
        kNote,
        "  Renaming field ID from \"Fax_Phone\" to \"Work_Fax\".",
        "  Renaming field ID from \"Cell_Phone\" to \"Cellular_Phone\".",
        "  Renaming field ID from \"Email_Address\" to \"Email_Address1\".",
        lengthLine("Email_Address1", contactEmail, contact16->searchFldName("Email_Address1")->length),
        kNote};
    for (const std::string& line :
         addedFields("kqsystem\\kqrelate", *contact16,
                     renamedNames(*contact15, {{"Fax_Phone", "Work_Fax"},
                                               {"Cell_Phone", "Cellular_Phone"},
                                               {"Email_Address", "Email_Address1"}}),
                     {"Gender", "DOB", "Cell_Phone", "Fax_Phone", "V15_State"}))
        contact.scan.push_back(line);
    // The client's name and contact become contacts; the phones grow; the
    // extensions version 16 folds into the phones are no longer the program's.
    const auto typeLine = [](const char* field) {
        return "  Changing \"" + std::string(field) + "\" field type from \"Alpha\" to \"Contact\".";
    };
    const auto grown = [&](const char* field) {
        return lengthLine(field, client15->searchFldName(field)->length,
                          client16->searchFldName(field)->length);
    };
    client.scan = {typeLine("Name"),
                   grown("Name"),
                   typeLine("Contact"),
                   grown("Contact"),
                   lengthLine("State", clientState, 4),
                   kNote,
                   grown("Phone"),
                   "  Unlocking \"Phone_Ext\" field.",
                   grown("Fax_Phone"),
                   "  Unlocking \"Fax_Phone_Ext\" field.",
                   grown("Home_Phone"),
                   grown("Cellular_Phone"),
                   grown("Web_Page")};
    for (const std::string& line :
         addedFields("kqsystem\\kqclient", *client16, renamedNames(*client15, {}), {"V15_State"}))
        client.scan.push_back(line);
    for (const IndexDefObj& index : client16->indexes())
        if (index.programSw() && client15->searchIndName(index.name) <= 0)
            client.scan.push_back("  Add Index \"" + index.name + "\"");
    // The calendar's client name is a contact already; the firm's own index
    // named like the program's gives way.
    for (Row& row : rows) {
        if (row.name == "kqsystem\\kqcal")
            row.scan = {"  Changing \"Client_Name\" virtual field type from \"Contact\" to \"Contact\"."};
        if (row.name == "litig\\litcase")
            row.scan = {"  Renaming index ID from \"Client ID\" to \"Client ID_1\"."};
    }
    // The firms' address lines that did not fit, the damaged contact, and the
    // import definition numbered 1000 or below with its map.
    contact.conversion = {
        "*** Field contents truncated when copying field \"Alt1_Address\" to \"Addr2_Line3\" for record "
        "\"Harbor Bank\". ***",
        "*** Field contents truncated when copying field \"Alt2_Address\" to \"Addr3_Line1\" for record "
        "\"Lakeside LLP\". ***",
        "*** Corrupt record removed from kqsystem\\kqrelate.  Contents were written to corrupt000.txt ***",
        "*** 1 record(s) of kqsystem\\kqrelate were not copied to the new file ***"};
    for (Row* row : {&rows[21], &rows[22]})
        row->conversion = {"*** 1 record(s) of " + row->name + " were not copied to the new file ***"};

    std::vector<std::string> expected;
    for (const Row& row : rows) {
        expected.push_back("Scanning " + row.name + ":");
        expected.insert(expected.end(), row.scan.begin(), row.scan.end());
    }
    const char* const resultLines[] = {nullptr, "   --- File definition changed ---",
                                       "   --- Index changed ---", "   --- Data changed ---"};
    for (const Row& row : rows) {
        expected.push_back(row.title + " (" + row.name + "):");
        expected.insert(expected.end(), row.conversion.begin(), row.conversion.end());
        if (row.result) expected.push_back(resultLines[row.result]);
    }
    expected.push_back("Complete");
    EXPECT_EQ(logLines(), expected);

    // The feature reports: the stores counted (KQArc1's data, KQArc3's lone
    // index), each length the merge could not reduce, the client's long state
    // once more as it is cut, the damaged contact.
    std::vector<std::string> reports;
    for (const FeatureInfo& f : features_.records) {
        std::string line = std::to_string(f.featureId) + " " + f.description;
        for (const std::string& t : f.texts) line += "|" + t;
        for (double n : f.numbers) line += "|" + std::to_string(int64_t(n));
        reports.push_back(line);
    }
    const auto report = [](int id, const std::string& desc, const std::string& t1, const std::string& t2,
                           int n) {
        return std::to_string(id) + " " + desc + "|" + t1 + "|" + t2 + "|||" + "|" + std::to_string(n) +
               "|0|0|0|0";
    };
    EXPECT_EQ(reports, (std::vector<std::string>{
                           report(4001, "MIGRAT KQArc File Count", "", "", 2),
                           report(4005, "MIGRAT Too Long Fields", "RP_Key", "State", contactState),
                           report(4005, "MIGRAT Too Long Fields", "RP_Key", "Email_Address1", contactEmail),
                           report(4005, "MIGRAT Too Long Fields", "Client_ID", "State", clientState),
                           report(4005, "MIGRAT Too Long Fields", "Client_ID", "State", clientState),
                           report(4006, "Sequence Number is -1", "kqsystem\\kqrelate", "", 0),
                       }));
}

// Every contact of the old file against the builder's table, field by field;
// the contacts the builder added; every e-mail cross-reference; the index
// folders the run empties.
TEST_F(KQFolderTest, ContactsCarryEveryOldValueIntoTheirVersion16FieldsAndEachAddressIsCrossReferenced) {
    platform::FakeClock fake(0, platform::LocalTime{2031, 7, 2, 15, 10, 30, 0, 0});
    {
        platform::ScopedClock scoped(fake);
        convert();
    }
    const std::string today = "07/15/2031";
    const std::vector<v15::Values>& old = written.isam.at("KQSYSTEM\\KQRELATE");
    const std::vector<uint32_t>& oldSeq = written.seqNos.at("KQSYSTEM\\KQRELATE");
    const auto contacts = records("kqsystem\\kqrelate");
    std::map<std::string, const Record*> bySeq;
    for (const Record& c : contacts) bySeq[c.at("#seq")] = &c;
    const Record blank = blankRecord<KQRelPtyFileObj>();
    ASSERT_FALSE(blank.empty());
    // The day each contact was last changed.
    std::map<std::string, std::string> stamps;
    {
        OpenFile f("kqsystem\\kqrelate", nullptr);
        ASSERT_TRUE(f.isOpen());
        f.setIndex(-1);
        f.clearRecord();
        while (f.stepRecord(CT_NEXT)) {
            const char* t = f.rec()->updDate()->cvtToStr();
            stamps[std::to_string(f.getCurrSeqNo())] = t ? t : "";
        }
    }
    genericFileDefMap().clearAll();
    // The contacts the builder names for a client or its contact person.
    std::set<std::string> named;
    for (const auto& map : {clientNames, contactNames})
        for (const auto& [seq, result] : map)
            if (!result.rpKey.empty()) named.insert(result.rpKey);

    std::set<std::string> carried;
    for (size_t i = 0; i < old.size(); ++i) {
        const v15::Values& o = old[i];
        const auto was = [&](const char* f) { return o.count(f) ? o.at(f) : std::string(); };
        SCOPED_TRACE(was("RP_Key"));
        const auto it = bySeq.find(std::to_string(oldSeq[i]));
        if (oldSeq[i] == 0xFFFFFFFFu) {
            EXPECT_EQ(it, bySeq.end());
            continue;
        }
        ASSERT_NE(it, bySeq.end());
        const Record& r = *it->second;
        carried.insert(r.at("RP_Key"));
        bool changed = false;
        Record expected = carriedContact(o, oldSeq[i], &changed);
        if (named.count(was("RP_Key"))) {
            // The builder merged a client's data into this one: what came from
            // the old record stays, but for the categories and web page it adds.
            expected.erase("RP_Cat");
            expected.erase("Web_Page");
            for (const auto& [field, value] : expected) EXPECT_EQ(r.at(field), value) << field;
            continue;
        }
        // A record the reader changed, and no other, is stamped with the day of the run.
        EXPECT_EQ(stamps.at(r.at("#seq")) == today, changed) << stamps.at(r.at("#seq"));
        for (const auto& [field, value] : r) {
            const auto e = expected.find(field);
            EXPECT_EQ(value, e != expected.end() ? e->second : blank.at(field)) << field;
        }
    }
    // The contacts the builder added say so; the old ones do not.
    std::set<std::string> added;
    for (const Record& c : contacts)
        if (!carried.count(c.at("RP_Key"))) {
            added.insert(c.at("RP_Key"));
            EXPECT_EQ(c.at("Comments"), "Added by MIGRAT16") << c.at("RP_Key");
        }
    std::set<std::string> namedNew;
    for (const std::string& key : named)
        if (!carried.count(key)) namedNew.insert(key);
    EXPECT_EQ(added, namedNew);

    // One e-mail cross-reference per contact and address, keyed by the
    // contact's key as the cross-reference keeps keys.
    const auto keyText = [](const std::string& key) {
        std::string out;
        for (char c : key.substr(0, 50))
            if (std::isalnum(static_cast<unsigned char>(c)) ||
                std::string("_ /@.-\x01").find(c) != std::string::npos)
                out += c;
        return out;
    };
    std::multiset<Record> expectedEmail;
    for (const Record& c : contacts)
        for (const char* field : {"Email_Address1", "Email_Address2", "Email_Address3"}) {
            if (trimmed(c.at(field)).empty()) continue;
            std::string upper = field;
            for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            expectedEmail.insert({{"Key", keyText(c.at("RP_Key"))},
                                  {"Key_FN", "RP_KEY"},
                                  {"Email_Address", c.at(field).substr(0, 100)},
                                  {"Email_Address_FN", upper},
                                  {"AOP_Name", "KQSYSTEM"},
                                  {"AOP_File_Name", "KQRELATE"},
                                  {"Ref_Seq_No", c.at("#seq")},
                                  {"Last_Used", "0"},
                                  {"AddressBook", "Y"},
                                  {"Secure_Client", "N"},
                                  {"Client_RP_Key", c.at("RP_Key").substr(0, 50)}});
        }
    std::multiset<Record> email;
    for (Record r : records("hvemxref")) {
        r.erase("#seq");
        email.insert(r);
    }
    EXPECT_EQ(email, expectedEmail);

    // The linked-document index holds nothing any more.
    bool docIndexEmpty = true;
    if (std::filesystem::exists(native("KQSYSTEM/DOCIDX")))
        docIndexEmpty = std::filesystem::is_empty(native("KQSYSTEM/DOCIDX"));
    EXPECT_TRUE(docIndexEmpty);
}

// The contacts the builder adds, and what it merges into the contacts it
// finds, field by field: each client record of the builder's table made
// into its client and contact person, found in or added to the contacts as
// the matching rules decide; and the name maps the client records take
// their links from.
TEST_F(KQFolderTest, ContactsTheBuilderAddsOrMergesIntoHoldTheClientsDataFieldByField) {
    convert();
    const Record blank = blankRecord<KQRelPtyFileObj>();
    ASSERT_FALSE(blank.empty());
    std::map<std::string, size_t> room;
    genericFileDefMap().clearAll();
    {
        OpenFile f("kqsystem\\kqrelate", nullptr);
        ASSERT_TRUE(f.isOpen());
        for (int i = 1; i <= f.fileDef()->fieldCount(); ++i) {
            const FldDefObj* fd = f.fileDef()->getFldPhy(i);
            if (!isMemoType(fd->type)) room[fd->name] = size_t(std::max(fd->length - 1, 0));
        }
    }
    genericFileDefMap().clearAll();

    std::vector<Record> carried;
    const std::vector<v15::Values>& oldContacts = written.isam.at("KQSYSTEM\\KQRELATE");
    const std::vector<uint32_t>& contactSeq = written.seqNos.at("KQSYSTEM\\KQRELATE");
    for (size_t i = 0; i < oldContacts.size(); ++i) {
        if (contactSeq[i] == 0xFFFFFFFFu) continue;
        bool changed = false;
        Record r = blank;
        for (const auto& [field, value] : carriedContact(oldContacts[i], contactSeq[i], &changed))
            r[field] = value;
        carried.push_back(std::move(r));
    }
    ContactBook book(carried, room, blank);

    // The client records in the order of their ids; each id is a group of its own here.
    const std::vector<v15::Values>& clients = written.isam.at("KQSYSTEM\\KQCLIENT");
    const std::vector<uint32_t>& clientSeq = written.seqNos.at("KQSYSTEM\\KQCLIENT");
    std::vector<size_t> order(clients.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return clients[a].at("Client_ID") < clients[b].at("Client_ID");
    });
    for (size_t i = 1; i < order.size(); ++i)
        ASSERT_NE(upperText(clients[order[i - 1]].at("Client_ID")),
                  upperText(clients[order[i]].at("Client_ID")));
    const auto laid = laidOut(v15::kqClientDef15(30));
    for (size_t i : order) {
        SCOPED_TRACE(clients[i].at("Client_ID"));
        Found client, contact;
        bool hasClient = false, hasContact = false;
        book.clientRecord(clients[i], *laid, &client, &contact, &hasClient, &hasContact);
        for (const auto& [has, want, map] : {std::tuple{hasClient, &client, &clientNames},
                                             std::tuple{hasContact, &contact, &contactNames}}) {
            const auto it = map->find(clientSeq[i]);
            ASSERT_EQ(it != map->end(), has);
            if (!has) continue;
            EXPECT_EQ(it->second.rpKey, want->rpKey);
            EXPECT_EQ(it->second.addrNo, want->addrNo);
            EXPECT_EQ(it->second.emailNo, want->emailNo);
            for (size_t p = 0; p < 4; ++p)
                EXPECT_EQ(std::string(it->second.phoneFld[p]), want->phoneFld[p]) << p;
        }
    }

    // Every contact of the file: the old ones as the reader and the builder's
    // merges leave them, the added ones as the builder makes them.
    std::map<std::string, Record> byKey;
    for (const Record& r : records("kqsystem\\kqrelate")) byKey[r.at("RP_Key")] = r;
    EXPECT_EQ(byKey.size(), book.contacts.size());
    std::set<std::string> added, marked;
    for (const ContactBook::Entry& e : book.contacts) {
        const std::string key = e.rec.at("RP_Key");
        SCOPED_TRACE(key);
        const auto it = byKey.find(key);
        ASSERT_NE(it, byKey.end());
        Record actual = it->second;
        if (e.added) {
            added.insert(key);
            actual.erase("#seq");
        }
        for (const auto& [field, value] : actual) EXPECT_EQ(value, e.rec.at(field)) << field;
    }
    // The contacts the builder adds, and only those, say so.
    for (const auto& [key, r] : byKey)
        if (r.at("Comments") == "Added by MIGRAT16") marked.insert(key);
    EXPECT_EQ(marked, added);
    EXPECT_FALSE(added.empty());
}

TEST_F(KQFolderTest, ClientsContactsImportsStoresAndIndexesConvertAndASecondRunChangesNothing) {
    ASSERT_FALSE(damaged.empty());
    convert();

    // The damaged contact went to the first dump and nowhere else.
    EXPECT_EQ(bytesOf(native("corrupt000.txt")), damaged);
    const auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "*** Corrupt record removed from kqsystem\\kqrelate.  Contents were written to "
                         "corrupt000.txt ***"),
              1);
    for (const Record& c : records("kqsystem\\kqrelate")) EXPECT_NE(c.at("RP_Key"), "Broken/Record");
    ASSERT_EQ(features_.with(4006).size(), 1u);
    EXPECT_EQ(features_.with(4006)[0].texts[0], "kqsystem\\kqrelate");
    // KQArc1 and the lone index of KQArc3; KQArc0 is never counted.
    ASSERT_EQ(features_.with(4001).size(), 1u);
    EXPECT_EQ(features_.with(4001)[0].numbers[0], 2.0);
    EXPECT_FALSE(features_.with(4005).empty());

    // The damaged record's number does not stop the contacts the builder adds.
    const auto [highest, serial] = numbering("kqsystem\\kqrelate");
    EXPECT_EQ(serial, highest);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("could not be added"), std::string::npos) << line;

    // Every client against the builder's table.
    const std::vector<v15::Values>& old = written.isam.at("KQSYSTEM\\KQCLIENT");
    const std::vector<uint32_t>& oldSeq = written.seqNos.at("KQSYSTEM\\KQCLIENT");
    const auto clients = records("kqsystem\\kqclient");
    ASSERT_EQ(clients.size(), old.size());
    const Record blankClient = blankRecord<KQCaseFileObj>();
    const Record emptyClient = emptyRecord("kqsystem\\kqclient");
    ASSERT_FALSE(blankClient.empty());
    std::map<std::string, std::string> pages;
    for (size_t i = 0; i < old.size(); ++i) {
        const v15::Values& o = old[i];
        const Record& r = clients[i];
        const auto was = [&](const char* f) { return o.count(f) ? o.at(f) : std::string(); };
        SCOPED_TRACE(was("Client_ID"));
        ASSERT_EQ(r.at("#seq"), std::to_string(oldSeq[i]));
        // What the record copy carries as it was: the fields of both layouts,
        // the extensions version 16 leaves to the firm, the long state kept
        // apart; every other field is as a new client's.
        Record expected = {{"#seq", std::to_string(oldSeq[i])}, {"V15_State", trimmed(was("State"))}};
        for (const char* f : {"Client_ID", "Alpha_Search", "Phone_Ext", "Fax_Phone_Ext", "Desc", "Inactive",
                              "Secure_Client", "Date_Open", "Close_Date", "Comments"})
            expected[f] = o.count(f) ? o.at(f) : emptyClient.at(f);
        const auto linked = [&](const std::string& field, const std::string& value) {
            expected[field] = value;
            EXPECT_EQ(r.at(field), value) << field;
        };
        for (const auto& [from, to] :
             std::vector<std::pair<const char*, const char*>>{{"Addr1", "Alt_Addr1"},
                                                              {"Addr2", "Alt_Addr2"},
                                                              {"Addr3", "Alt_Addr3"},
                                                              {"City", "Alt_City"},
                                                              {"Zip", "Alt_Zip"},
                                                              {"Country", "Alt_Country"},
                                                              {"Home_Phone", "Alt_Home_Phone"},
                                                              {"Cellular_Phone", "Alt_Cellular_Phone"},
                                                              {"Email_Address", "Alt_Email_Address"}})
            linked(to, was(from));
        linked("Alt_State", longStateCode(was("State"), 30));
        const auto phone = [&](const char* p, const char* ext) {
            return trimmed(was(ext)).empty() ? was(p) : was(p) + "x" + was(ext);
        };
        linked("Alt_Work_Phone", phone("Phone", "Phone_Ext"));
        linked("Alt_Work_Fax", phone("Fax_Phone", "Fax_Phone_Ext"));
        linked("Alt_Web_Page", trimmed(was("Web_Page")));
        if (!trimmed(was("Web_Page")).empty()) pages[was("Client_ID")] = trimmed(was("Web_Page"));
        if (was("Secure_Client") == "Y") {
            linked("Name", was("Name"));
            linked("Contact", was("Contact"));
        } else {
            if (auto it = clientNames.find(oldSeq[i]); it != clientNames.end()) {
                linked("Name", it->second.rpKey);
                const int addr = it->second.addrNo;
                linked("Addr_No", std::to_string(addr >= 1 && addr <= 3 ? addr : 4));
            }
            if (auto it = contactNames.find(oldSeq[i]); it != contactNames.end()) {
                linked("Contact", it->second.rpKey);
                for (int p = 0; p < 4; ++p)
                    linked("Phone" + std::to_string(p + 1) + "_Src",
                           std::string(it->second.phoneFld[size_t(p)]));
                const int email = it->second.emailNo;
                linked("Email_Addr_No", std::to_string(email >= 1 && email <= 3 ? email : 1));
            }
        }
        for (const auto& [field, value] : r) {
            const auto e = expected.find(field);
            EXPECT_EQ(value, e != expected.end() ? e->second : blankClient.at(field)) << field;
        }
    }
    EXPECT_EQ(run.clientWebPages, pages);

    // Only the firm's import definition lives on; its maps name the new fields.
    std::vector<std::string> definitions, maps;
    for (const Record& r : records("kqsystem\\kqimpdfn")) definitions.push_back(r.at("IMPORT_DEFINITION_NO"));
    for (const Record& r : records("kqsystem\\kqimptfm"))
        maps.push_back(r.at("IMPORT_DEFINITION_NO") + ":" + r.at("KQ_FIELD_IDX") + ":" + r.at("KQ_FIELD_ID"));
    EXPECT_EQ(definitions, std::vector<std::string>{"1001"});
    std::sort(maps.begin(), maps.end());
    EXPECT_EQ(maps, (std::vector<std::string>{"1001:1:RP_Key", "1001:2:Addr1_State", "1001:3:Work_Fax",
                                              "1001:4:Addr2_Line1", "1003:1:Zip"}));

    // The firm's case file: every record as the builder wrote it, its own
    // fields kept; its lookups follow the three system files the catalogue
    // gained; the e-mail it shows from the contact keeps its source and takes
    // the contact's length; its index named like the program's gave way.
    const std::vector<v15::Values>& oldCases = written.isam.at("LITIG\\LITCASE");
    const std::vector<uint32_t>& caseSeq = written.seqNos.at("LITIG\\LITCASE");
    const auto cases = records("litig\\litcase");
    const Record emptyCase = emptyRecord("litig\\litcase");
    ASSERT_EQ(cases.size(), oldCases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].at("#seq"), std::to_string(caseSeq[i]));
        for (const auto& [field, value] : cases[i])
            if (field != "#seq") {
                EXPECT_EQ(value, oldCases[i].count(field) ? oldCases[i].at(field) : emptyCase.at(field))
                    << i << " " << field;
            }
    }
    genericFileDefMap().clearAll();
    {
        OpenFile f("litig\\litcase", nullptr);
        ASSERT_TRUE(f.isOpen());
        const FileDefObj& def = *f.fileDef();
        EXPECT_EQ(def.searchFldName("Court_Code")->lookupNo, 18 + 3);
        EXPECT_EQ(def.searchFldName("Judge_Code")->lookupNo, 19 + 3);
        const FldDefObj* email = def.searchFldName("Party_Email");
        EXPECT_EQ(email->srcFld, "Email_Address");
        EXPECT_EQ(email->linkFld, "Party");
        EXPECT_EQ(email->length, laidOut(kqShippedFile(6).makeDef())->searchFldName("Email_Address")->length);
        EXPECT_GT(def.searchIndName("Client ID"), 0);
        EXPECT_GT(def.searchIndName("Client ID_1"), 0);
    }
    genericFileDefMap().clearAll();

    // The store is copied as it was; KQArc0 is left alone.
    const auto store = records("kqarc1");
    ASSERT_EQ(store.size(), written.isam.at("KQArc1").size());
    for (size_t i = 0; i < store.size(); ++i)
        for (const auto& [field, value] : written.isam.at("KQArc1")[i])
            EXPECT_EQ(store[i].at(field), value) << field;
    EXPECT_EQ(bytesOf(native("KQArc0.dat")), arc0);

    // The search indexes of a version-15 catalogue are gone; the old e-mail
    // cross-references are not carried.
    EXPECT_TRUE(cleared);
    for (const char* f :
         {"KQSYSTEM\\COIMAIN.IDX", "KQSYSTEM\\COIPHON.IDX", "KQSYSTEM\\COIMAINW.IDX",
          "KQSYSTEM\\COIPHONW.IDX", "KQSYSTEM\\DOCIDX\\DOCS.IDX", "KQSYSTEM\\DOCIDX\\WORDS.DAT"})
        EXPECT_FALSE(hvFileExists(f)) << f;
    for (const Record& r : records("hvemxref"))
        for (const auto& [field, value] : r) EXPECT_NE(value, "old@acme.com");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Complete");

    // The cross-references: one per client id, and one per contact field that
    // names a contact, but not a secured client's name and contact.
    std::map<std::string, uint32_t> contactSeq;
    for (const Record& c : records("kqsystem\\kqrelate"))
        contactSeq[c.at("RP_Key")] = uint32_t(std::stoul(c.at("#seq")));
    std::multiset<std::string> expectedXref;
    KQFileListObj* list = kqFileList();
    ASSERT_NE(list, nullptr);
    for (int32_t area = 0; area < list->aopCount(); ++area) {
        for (int32_t no = 0; no < list->aopFileCnt(area); ++no) {
            const std::string name = list->aopFullName(area, no);
            if (!hvFileExists(name + ".dat")) continue;
            const std::string aop = list->aopName(area), file = list->aopFileName(area, no);
            struct Field {
                int32_t no;
                std::string name;
                int32_t type;
            };
            std::vector<Field> fields;
            bool hasId = false;
            genericFileDefMap().clearAll();
            {
                OpenFile f(name, nullptr);
                ASSERT_TRUE(f.isOpen()) << name;
                const FldDefObj* idDef = f.fileDef()->searchFldName("Client_ID");
                hasId = idDef && idDef->type == CLIENTID;
                for (int32_t n : f.fileDef()->getClientFldNos()) {
                    const FldDefObj* fd = f.fileDef()->getFldPhy(n);
                    if (!fd->isVirtual()) fields.push_back({n, fd->name, fd->type});
                }
            }
            genericFileDefMap().clearAll();
            for (const Record& r : records(name)) {
                const bool secured = file == "KQCLIENT" && r.at("Secure_Client") == "Y";
                for (const Field& fd : fields) {
                    if (r.at(fd.name).empty()) continue;
                    uint32_t rp = 0;
                    if (fd.type == RELPTY) {
                        if (secured && (fd.name == "Name" || fd.name == "Contact")) continue;
                        auto it = contactSeq.find(r.at(fd.name));
                        if (it == contactSeq.end()) continue;
                        rp = it->second;
                    }
                    expectedXref.insert(std::to_string(rp) + "|" + (hasId ? r.at("Client_ID") : "") + "|" +
                                        aop + "|" + file + "|" + std::to_string(fd.no) + "|" + r.at("#seq"));
                }
            }
        }
    }
    EXPECT_EQ(kqtest::xrefRecords(), expectedXref);
    // Nothing in the run is a consistency failure.
    for (const auto& report : handler_.reports) ADD_FAILURE() << report.code << " " << report.message;

    // A second run: no record changes, the same cross-references, no dump.
    std::map<std::string, std::vector<Record>> before;
    for (const char* f : {"kqsystem\\kqclient", "kqsystem\\kqrelate", "litig\\litcase", "kqsystem\\kqimpdfn",
                          "kqsystem\\kqimptfm", "kqarc1"})
        before[f] = records(f);
    // The e-mail cross-references are the same records, in whatever order they were added.
    const auto emailEntries = [] {
        std::multiset<Record> out;
        for (Record r : records("hvemxref")) {
            r.erase("#seq");
            out.insert(r);
        }
        return out;
    };
    const auto email = emailEntries();
    EXPECT_FALSE(email.empty());
    const auto xref = kqtest::xrefRecords();
    EXPECT_FALSE(xref.empty());
    convert();
    for (const auto& [f, recs] : before) EXPECT_EQ(records(f), recs) << f;
    EXPECT_EQ(emailEntries(), email);
    EXPECT_EQ(kqtest::xrefRecords(), xref);
    EXPECT_FALSE(exists("corrupt001.txt"));
    EXPECT_EQ(features_.with(4006).size(), 1u);
}

}  // namespace
