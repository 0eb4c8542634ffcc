// Objects that know each other in both directions: when A links B, B also
// holds A, and when either side breaks the link or goes away, the other side
// forgets it. Derived classes learn of every change through four hooks, called
// before and after a link is added or removed, on both sides; the switch is 0
// on the side that started the change and 1 on the other side.
//
// The destructor breaks every link, so the linked objects forget this one. By
// then the derived part is gone and this object's own hooks are the empty base
// ones; a class that wants its hooks to run on destruction calls
// breakAllLinks() in its own destructor.
#pragma once

#include "runtime/hvhashlist.h"
#include "runtime/hvobject.h"

class HvObjLink : public HvObject {
    HV_DECLARE_DYNAMIC(HvObjLink)
public:
    HvObjLink();
    ~HvObjLink() override;
    HvObjLink(const HvObjLink&) = delete;
    HvObjLink& operator=(const HvObjLink&) = delete;

    virtual void onPreAddLink(HvObjLink* other, int byOther);
    virtual void onPostAddLink(HvObjLink* other, int byOther);
    virtual void onPreBreakLink(HvObjLink* other, int byOther);
    virtual void onPostBreakLink(HvObjLink* other, int byOther);

    // Links both ways; nothing when the other is null or already linked.
    void addLink(HvObjLink* other);
    // The other side's half of addLink.
    void attachLink(HvObjLink* other);
    // Unlinks both ways; nothing when the other is null or not linked.
    void breakLink(HvObjLink* other);
    // The other side's half of breakLink.
    void releaseLink(HvObjLink* other);
    void breakAllLinks();

    bool isLinked(HvObjLink* other) const { return other && linkSet.Lookup(other); }
    int linkCount() const { return linkSet.GetCount(); }
    // Walk the linked objects; null (and position 0) at the end.
    HvObjLink* getFirstPtr(HvPosition& position) const;
    HvObjLink* getNextPtr(HvPosition& position) const;

private:
    HvHashList<HvObjLink*, HvObjLink*> linkSet{10};
};
