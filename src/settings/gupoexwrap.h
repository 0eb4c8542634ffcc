// Setting wrappers over the settings store: a typed setting (basewrap.h) whose
// value lives in a value node of the settings tree (gupoexdata.h).
//
// A wrapper is one of two kinds, fixed when it is made:
// - bound: made with a folder; its value mirrors, in memory, the folder's child
//   of the wrapper's name, and the folder reads and writes that child's storage
//   as its flags say. Assigning the wrapper puts the new value into the child at
//   once; read and write move the value between wrapper and child only.
// - addressed: made with a scope and a whole path ("Search|First Time"); each
//   read and write builds a value node of its own for the path and reads or
//   writes the storage directly: a record of "hvconfig" (scopes 0 to 6, written
//   inside a record-layer transaction), a key of "HVI.INI" (7, 8) or a registry
//   value (9).
//
// Versions exist for int, bool, text (std::string) and INDEX_UPDATE_TYPE (kept
// as int); HvAuto automates the addressed bool setting. Wrappers live on the
// user-interface thread, hold no lock and answer every failure with an RVal.
//
// A bound wrapper is made after its folder and ends before it (a local declared
// after the folder, or a member of a class derived from the folder). Should the
// child go first all the same, the wrapper forgets it, and its read and write
// fail from then on.
#pragma once

#include <string>

#include "platform/winerror.h"
#include "records/cttrans.h"
#include "settings/basewrap.h"
#include "settings/gupoexdata.h"
#include "settings/gupoexfolder.h"

template <class ExtT, class IntT = ExtT, class ValidateT = DV<ExtT>>
class HvGupoExWrap : public HvBaseWrap<ExtT, IntT, ValidateT> {
    using Base = HvBaseWrap<ExtT, IntT, ValidateT>;

public:
    using Node = GupoExData<IntT>;
    // The value type (VAL_TYPE) the wrapper's node carries.
    static constexpr int kTypeCode = GupoValueTraits<IntT>::code;

    // Addressed: the name is the whole path.
    HvGupoExWrap(int scope, const std::string& path, const ExtT& defaultValue)
        : Base(path, defaultValue), scope_(scope), addressed_(true) {}
    // Bound to the folder's child of that name, or, without a folder, unbound
    // (scope -1) until setFolder binds it.
    HvGupoExWrap(GupoExFolder* folder, const std::string& name, const ExtT& defaultValue)
        : Base(name, defaultValue) {
        setFolder(folder);
    }
    ~HvGupoExWrap() override {
        // Unlinked from folder and child here, while this class's hook still runs.
        this->breakAllLinks();
        node_ = nullptr;
    }

    // Binds a wrapper that is neither addressed nor bound yet to the folder's
    // child of its name; when the folder has none, a child holding the
    // wrapper's value is added (the folder reads it at once when it was built
    // to read its children). The wrapper then takes the child's value and the
    // folder's scope. A child that holds another type of value (or is a
    // folder) is not taken: the wrapper stays unbound with its value, and its
    // read and write fail naming the setting.
    void setFolder(GupoExFolder* folder) {
        if (addressed_ || bound_ || scope_ != GUPO_SCOPE_NONE || !folder) return;
        this->addLink(folder);
        Node* node = nullptr;
        if (GupoExNode* child = folder->getChild(this->name_)) {
            node = dynamic_cast<Node*>(child);
            if (!node || child->typeCode() != kTypeCode) {
                refuse(folder);
                return;
            }
        } else {
            node = new Node(this->name_, this->value_);
            if (!folder->addChild(node)) {
                delete node;
                this->breakLink(folder);
                return;
            }
            // Read at once, the child may have met a record of another type.
            if (node->typeCode() != kTypeCode) {
                delete node;
                refuse(folder);
                return;
            }
        }
        this->addLink(node);
        node_ = node;
        bound_ = true;
        refused_ = false;
        settingPath_ = folder->childPath() + "|" + this->name_;
        this->value_ = node->value;
        scope_ = folder->scope();
    }

    // Through the validator; a bound wrapper puts the new value into its node
    // at once.
    HvGupoExWrap& operator=(const ExtT& v) {
        Base::set(v);
        if (bound_) write();
        return *this;
    }
    // The same, answering the validator's word: a value set is never lost to
    // the node's older one at the next get.
    RVal set(const ExtT& v) override {
        RVal verdict = Base::set(v);
        if (verdict && bound_) write();
        return verdict;
    }

    RVal write() override {
        if (refused_) return otherType("save");
        if (scope_ == GUPO_SCOPE_NONE) return RVal(false);
        return writeInternal(this->value_);
    }

    // A value that the validator refuses is not taken: the previous one is put
    // back and the validator's failure is the answer.
    RVal read() override {
        if (refused_) return otherType("load");
        const IntT previous = this->value_;
        if (scope_ == GUPO_SCOPE_NONE) return RVal(false);
        RVal result = readInternal(&this->value_);
        if (!result) {
            this->value_ = previous;
            return result;
        }
        RVal verdict = this->validate();
        if (verdict) return result;
        this->value_ = previous;
        return verdict;
    }

    // A bound wrapper shows its node's latest value, which another wrapper of
    // the same node may have assigned.
    const IntT* get() override {
        if (node_ && node_->value != this->value_) this->value_ = node_->value;
        return Base::get();
    }

    // Forgets the node; the scope stays the folder's.
    virtual void detachNode() {
        Node* node = node_;
        node_ = nullptr;
        if (node) this->breakLink(node);
    }

    // Bound: the node takes the value; no storage is touched. Addressed: the
    // value is stored at the path.
    RVal writeInternal(const IntT& v) {
        if (bound_) {
            if (!node_) return lostNode("save");
            if (node_->typeCode() != kTypeCode) return RVal(false);
            node_->value = v;
            return RVal(true);
        }
        Node node(scope_, this->name_, v);
        if (!node.parent() || !gupoScopeInFile(scope_)) return RVal(node.write());
        // The record of "hvconfig", which every user of the data folder
        // shares, changes in one step. The file is open before the
        // transaction begins and closes after it ends.
        GupoExFileObj file(0);
        bool written = false;
        {
            CtTransProc transaction;
            written = node.write(&file);
            // A commit the disk refuses stores nothing: the write failed, for
            // the system's reason.
            if (!transaction.commit())
                return RVal(RVal::Windows, int32_t(platform::getLastError()), "The setting could not be stored");
        }
        return RVal(written);
    }

    // Bound: the node's value. Addressed: the stored value, or, when none is
    // stored, the value as it was, so that a setting never written reads as
    // its default.
    RVal readInternal(IntT* value) {
        if (bound_) {
            if (!node_) return lostNode("load");
            *value = node_->value;
            return RVal(true);
        }
        Node node(scope_, this->name_, *value);
        if (node.read()) *value = node.value;
        return RVal(true);
    }

    void onPostBreakLink(HvObjLink* other, int byOther) override {
        if (node_ && other == static_cast<HvObjLink*>(node_)) detachNode();
        Base::onPostBreakLink(other, byOther);
    }

    int scope() const { return scope_; }
    Node* node() const { return node_; }
    bool isAddressed() const { return addressed_; }
    bool isBound() const { return bound_; }
    bool isRefused() const { return refused_; }

private:
    void refuse(GupoExFolder* folder) {
        this->breakLink(folder);
        refused_ = true;
        settingPath_ = folder->childPath() + "|" + this->name_;
    }
    RVal otherType(const char* verb) const {
        return RVal(false, std::string("Unable to ") + verb + " " + settingPath_ +
                               ".\nReason: The settings store holds another type of value under this name.");
    }
    RVal lostNode(const char* verb) const {
        return RVal(false, std::string("Unable to ") + verb + " " + settingPath_ +
                               ".\nReason: The setting's folder no longer holds it.");
    }

    int scope_ = GUPO_SCOPE_NONE;
    Node* node_ = nullptr;
    bool addressed_ = false;
    bool bound_ = false;
    // Binding met a child of another type.
    bool refused_ = false;
    // The folder's path and the name, for messages.
    std::string settingPath_;
};

// A setting that reads itself as it is made and writes itself back as it
// ends, only when a value other than the one read was assigned: it writes at
// most once, at set or at its end. The one version is
// HvAuto<HvGupoExWrap<bool, bool, DV<bool>>, bool>, an addressed bool setting.
template <class Base, class T>
class HvAuto : public Base {
public:
    // Reads the setting at once. A failed read leaves the default and, when a
    // text is given, puts the failure's message into it.
    HvAuto(int scope, const std::string& path, const T& defaultValue, std::string* message = nullptr)
        : Base(scope, path, defaultValue) {
        commonCtor(message);
    }
    // Writes the setting back when an assignment changed it; a failure here is
    // lost. A setting that was never read or assigned is not written, so a
    // failed read never puts the default over the stored value.
    ~HvAuto() override {
        if (loaded_) write();
    }

    RVal read() override {
        RVal result = Base::read();
        if (result) loaded_ = inStep_ = true;
        return result;
    }
    RVal write() override {
        if (inStep_) return RVal(true);
        RVal result = Base::write();
        if (result) loaded_ = inStep_ = true;
        return result;
    }
    // Assigns, then writes at once: the write's result.
    RVal set(const T& v) override {
        *this = v;
        return write();
    }
    // The value, read first when it was neither read nor assigned; the
    // base's conversion to T goes through here.
    const T* get() override {
        if (!loaded_) read();
        return Base::get();
    }

    HvAuto& operator=(const T& v) {
        const T before = this->value_;
        Base::operator=(v);
        if (this->value_ != before) {
            loaded_ = true;
            inStep_ = false;
        }
        return *this;
    }

    bool loaded() const { return loaded_; }
    bool inStep() const { return inStep_; }

private:
    void commonCtor(std::string* message) {
        RVal result = read();
        if (!result && message) *message = result.getMsg();
    }

    // The value has been read or assigned.
    bool loaded_ = false;
    // The value is the one last read from or written to the storage.
    bool inStep_ = false;
};
