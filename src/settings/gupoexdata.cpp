#include "settings/gupoexdata.h"

#include "platform/registry.h"
#include "runtime/trace.h"
#include "settings/iniwrap.h"
#include "settings/regwrap.h"

template <class T>
GupoExData<T>::GupoExData(GupoExFolder* folder, const std::string& name, int32_t recNo)
    : GupoExNode(name, GupoValueTraits<T>::code) {
    // The number is known before the folder may read the new child.
    recNo_ = recNo;
    if (folder) folder->addChild(this);
}

template <class T>
GupoExData<T>::GupoExData(const std::string& name, const T& defaultValue)
    : GupoExNode(name, GupoValueTraits<T>::code), value(defaultValue) {}

template <class T>
GupoExData<T>::GupoExData(int scope, const std::string& path, const T& defaultValue)
    : GupoExNode(std::string(), GupoValueTraits<T>::code), value(defaultValue) {
    createParent(scope, path);
}

template <class T>
bool GupoExData<T>::readRec(GupoExRecObj* rec) {
    if (!GupoExNode::readRec(rec)) return false;
    return rec->getVal<T>(value);
}

template <class T>
bool GupoExData<T>::writeRec(GupoExRecObj* rec) {
    if (!GupoExNode::writeRec(rec)) return false;
    GupoValueTraits<T>::store(*rec, value);
    return true;
}

template <class T>
bool GupoExData<T>::read(GupoExFileObj* file) {
    HV_TRACE("GupoExData::read");
    if (!parent_ || !parent_->isValid()) return false;
    const int scope = parent_->scope();
    if (scope == GUPO_SCOPE_NONE) return false;
    if (scope >= GUPO_SCOPE_INI && scope <= GUPO_SCOPE_REGISTRY) {
        GupoOutsidePlace place;
        if (!gupoOutsidePlace(scope, parent_->childPath(), &place)) return false;
        return readOutside(place);
    }
    return GupoExNode::read(file);
}

template <class T>
bool GupoExData<T>::write(GupoExFileObj* file) {
    HV_TRACE("GupoExData::write");
    if (!parent_ || !parent_->isValid()) return false;
    const int scope = parent_->scope();
    if (scope == GUPO_SCOPE_NONE) return false;
    if (scope >= GUPO_SCOPE_INI && scope <= GUPO_SCOPE_REGISTRY) {
        GupoOutsidePlace place;
        if (!gupoOutsidePlace(scope, parent_->childPath(), &place)) return false;
        return writeOutside(place);
    }
    return GupoExNode::write(file);
}

namespace {

platform::HKEY rootKey(GupoRootKey root) {
    switch (root) {
        case GupoRootKey::ClassesRoot:
            return platform::HKEY_CLASSES_ROOT;
        case GupoRootKey::CurrentUser:
            return platform::HKEY_CURRENT_USER;
        case GupoRootKey::LocalMachine:
            return platform::HKEY_LOCAL_MACHINE;
        case GupoRootKey::Users:
            return platform::HKEY_USERS;
    }
    return platform::HKEY_LOCAL_MACHINE;
}

// A wrapper's read: the value it then holds, or false and the value as it was.
// A key or value that is not there reads as the value it was given.
template <class Wrap, class T>
bool readThrough(Wrap& wrap, T* value) {
    if (!wrap.read()) return false;
    *value = *wrap.get();
    return true;
}

}  // namespace

// The key or value name is the node's name; the wrapper starts from the value
// held, which a missing key or value therefore leaves as it is. The wrappers'
// messages are not passed on: a failure is a false result.
template <class T>
bool GupoExData<T>::readOutside(const GupoOutsidePlace& place) {
    if (place.registry) {
        HvRegWrap<T> wrap(rootKey(place.root), place.subKey, name_, value);
        return readThrough(wrap, &value);
    }
    HvIniWrap<T> wrap(place.section, name_, value, "HVI.INI");
    return readThrough(wrap, &value);
}

template <class T>
bool GupoExData<T>::writeOutside(const GupoOutsidePlace& place) {
    if (place.registry) return bool(HvRegWrap<T>(rootKey(place.root), place.subKey, name_, value).write());
    return bool(HvIniWrap<T>(place.section, name_, value, "HVI.INI").write());
}

template class GupoExData<std::string>;
template class GupoExData<bool>;
template class GupoExData<int32_t>;
template class GupoExData<uint32_t>;
template class GupoExData<char>;
template class GupoExData<int16_t>;
