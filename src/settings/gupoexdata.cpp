#include "settings/gupoexdata.h"

#include "runtime/trace.h"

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

// Not connected yet: the INI and registry wrappers of the values (key = the
// value's name, default = the current value) come with the wrapper library.
// Until then no value of scopes 7 to 9 is read or written.
template <class T>
bool GupoExData<T>::readOutside(const GupoOutsidePlace&) {
    return false;
}

template <class T>
bool GupoExData<T>::writeOutside(const GupoOutsidePlace&) {
    return false;
}

template class GupoExData<std::string>;
template class GupoExData<bool>;
template class GupoExData<int32_t>;
template class GupoExData<uint32_t>;
template class GupoExData<char>;
template class GupoExData<int16_t>;
