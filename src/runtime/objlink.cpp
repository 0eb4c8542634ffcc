/*
 * Keeps both ends of a link in step. The side that starts a change updates its own set first and
 * then calls the other side's half, which changes only that side's set and never calls back. The
 * other side's two hooks therefore run between the starter's pre hook and post hook.
 */
#include "runtime/objlink.h"

#include <vector>

#include "runtime/trace.h"

HV_IMPLEMENT_DYNAMIC(HvObjLink, HvObject)

HvObjLink::HvObjLink() = default;

HvObjLink::~HvObjLink() { breakAllLinks(); }

void HvObjLink::onPreAddLink(HvObjLink*, int) {}
void HvObjLink::onPostAddLink(HvObjLink*, int) {}
void HvObjLink::onPreBreakLink(HvObjLink*, int) {}
void HvObjLink::onPostBreakLink(HvObjLink*, int) {}

void HvObjLink::addLink(HvObjLink* other) {
    HV_TRACE("HvObjLink::addLink");
    // This test comes before the hooks, so a repeated add triggers none of them.
    if (!other || linkSet.Lookup(other)) return;
    onPreAddLink(other, 0);
    linkSet.SetAt(other);
    other->attachLink(this);
    onPostAddLink(other, 0);
}

void HvObjLink::attachLink(HvObjLink* other) {
    HV_TRACE("HvObjLink::attachLink");
    if (!other || linkSet.Lookup(other)) return;
    onPreAddLink(other, 1);
    linkSet.SetAt(other);
    onPostAddLink(other, 1);
}

void HvObjLink::breakLink(HvObjLink* other) {
    HV_TRACE("HvObjLink::breakLink");
    if (!other || !linkSet.Lookup(other)) return;
    onPreBreakLink(other, 0);
    // Removed before the other side is told, so its hooks already find this object without the
    // link.
    linkSet.RemoveKey(other);
    other->releaseLink(this);
    onPostBreakLink(other, 0);
}

void HvObjLink::releaseLink(HvObjLink* other) {
    HV_TRACE("HvObjLink::releaseLink");
    if (!other || !linkSet.Lookup(other)) return;
    onPreBreakLink(other, 1);
    linkSet.RemoveKey(other);
    onPostBreakLink(other, 1);
}

void HvObjLink::breakAllLinks() {
    HV_TRACE("HvObjLink::breakAllLinks");
    // The hooks may link or unlink other objects meanwhile, so the walk runs
    // over a copy taken first, and each object is unlinked only while it
    // still is linked.
    std::vector<HvObjLink*> linked;
    linked.reserve(size_t(linkSet.GetCount()));
    HvPosition pos = 0;
    for (HvObjLink* p = getFirstPtr(pos); p; p = getNextPtr(pos)) linked.push_back(p);
    // breakLink looks the pointer up again, which passes over objects that a hook has unlinked
    // since the copy.
    for (HvObjLink* p : linked) breakLink(p);
}

HvObjLink* HvObjLink::getFirstPtr(HvPosition& position) const {
    position = 0;
    if (linkSet.IsEmpty()) return nullptr;
    // Position 0 marks the end of a walk, so a start needs its own value.
    position = kHvBeforeStart;
    return getNextPtr(position);
}

HvObjLink* HvObjLink::getNextPtr(HvPosition& position) const {
    if (position == 0 || linkSet.IsEmpty()) {
        position = 0;
        return nullptr;
    }
    HvObjLink* other = nullptr;
    linkSet.GetNextAssoc(position, other);
    return other;
}
