/*
 * Resets, sizes, stores and compares the definitions of fields and indexes. The stored form
 * carries no tags, so each writeMem and its readMem must handle the same values in the same order,
 * and the attributes come before the texts whose presence or meaning they decide. The compare
 * methods test the graver differences first, so the code they return stands for the most serious
 * one found. A change to the stored members therefore touches the writer, the reader and usually
 * compare together.
 */
#include "records/flddef.h"

#include "records/defimage.h"
#include "runtime/trace.h"

void FldDefObj::clear() {
    workText.clear();
    name.clear();
    desc.clear();
    auxText1.clear();
    defaultText.clear();
    minText.clear();
    maxText.clear();
    linkFld.clear();
    srcFld.clear();
    expr.clear();
    auxText2.clear();
    attribs = 0;
    length = 0;
    decimals = 0;
    auxInt = 0;
    lookupNo = 0;
    options.clear();
    owner = nullptr;
    work1 = 0;
}

// Needs type and the virtual bits to be set beforehand, because both steer the result. Types that
// reach the default branch, such as 15 or 16, keep the length the caller gave them.
void FldDefObj::setConstFldAttribs() {
    switch (type) {
        case 0:
            length = 13;
            break;
        case 1:
            length = 55;
            break;
        case 2:
        case 8:
        case 9:
        case 10:
            length = 9;
            break;
        case 3:
        case 4:
        case 5:
            // Two bytes match the CT_INT16 storage that translateTypeOrZero gives these types. The
            // limits are texts, and they replace any range set earlier.
            length = 2;
            minText = '1';  // a char: GCC 12 takes the copy of a one-letter literal for an overlap
            maxText = "999";
            break;
        case 6:
            length = 7;
            break;
        case 7:
            length = 31;
            break;
        case 11:
            length = 11;
            break;
        case 12:
            length = 8;
            decimals = 2;
            // Drops a required bit set before this call; setting it afterwards would bring it
            // back.
            attribs &= ~uint32_t(FLD_REQUIRED);
            break;
        case 13:
        case 17:
        case 22:
        case 31:
            length = 4;
            break;
        case 14:
            length = 1;
            attribs &= ~uint32_t(FLD_REQUIRED);
            break;
        case 18:
            length = 8;
            attribs &= ~uint32_t(FLD_REQUIRED);
            break;
        case 21:
        case 30:
            length = 2;
            break;
        case 28:
        case 32:
            length = 1;
            break;
        case 29:
        case 35:
            length = 8;
            break;
        case 39:
            length = 21;
            break;
        case 40:
        case 41:
            length = 10;
            break;
        default:
            break;
    }
    // Runs last so that it also filters what the switch left. Both masks keep the three virtual
    // bits, so the kind of virtual field survives. For example, attributes 0x8001 (lookup-virtual,
    // required) become 0x8000, while 0x1008011 with a stored value becomes 0x1008010, since only
    // the buffered mask keeps 0x10.
    if (isVirtual())
        attribs &= isBufferedVirtual() ? uint32_t(FLD_KEEP_BUFFERED_VIRTUAL) : uint32_t(FLD_KEEP_VIRTUAL);
}

// offset, phyNo, owner and the working members are not written, so readMem cannot restore them.
void FldDefObj::writeMem(DefImageWriter& out) const {
    out.writeInt(type);
    out.writeInt(length);
    out.writeInt(int32_t(attribs));
    out.writeInt(decimals);
    out.writeInt(auxInt);
    out.writeInt(lookupNo);
    out.writeText(name);
    out.writeText(desc);
    out.writeText(auxText1);
    out.writeText(defaultText);
    out.writeText(minText);
    out.writeText(maxText);
    // One slot holds either the expression or the link field, by the attribute.
    out.writeText(isExprVirtual() ? expr : linkFld);
    out.writeText(srcFld);
    out.writeText(auxText2);
    out.writeInt(int32_t(options.size()));
    for (const std::string& option : options) out.writeText(option);
}

// Does not call clear(), so members outside the image, such as offset and owner, keep their
// earlier values.
void FldDefObj::readMem(DefImageReader& in) {
    type = in.readInt();
    length = in.readInt();
    attribs = uint32_t(in.readInt());
    decimals = in.readInt();
    auxInt = in.readInt();
    lookupNo = in.readInt();
    name = in.readText();
    desc = in.readText();
    auxText1 = in.readText();
    defaultText = in.readText();
    minText = in.readText();
    maxText = in.readText();
    // Held in a temporary until the attributes read above tell which member it belongs to.
    std::string exprOrLink = in.readText();
    if (isExprVirtual()) {
        expr = std::move(exprOrLink);
        // The unused partner is emptied, or a text left from an earlier use of this object would
        // make compare return 2.
        linkFld.clear();
    } else {
        linkFld = std::move(exprOrLink);
        expr.clear();
    }
    srcFld = in.readText();
    auxText2 = in.readText();
    const int32_t count = in.readInt();
    // push_back only appends, so old options must go first. A count of zero or less then leaves
    // the list empty.
    options.clear();
    for (int32_t i = 0; i < count; ++i) options.push_back(in.readText());
}

int FldDefObj::compare(const FldDefObj& other) const {
    HV_TRACE("FldDefObj::compare");
    // The virtual tests come before the general attribute test because a change in them can move
    // the field into or out of the record buffer. Tested only through attribs, it would count as 2
    // rather than 1.
    if (isVirtual() != other.isVirtual() || isBufferedVirtual() != other.isBufferedVirtual() ||
        type != other.type || length != other.length)
        return 1;
    if (attribs != other.attribs || name != other.name || desc != other.desc || auxText1 != other.auxText1 ||
        decimals != other.decimals || auxInt != other.auxInt || defaultText != other.defaultText ||
        minText != other.minText || maxText != other.maxText || linkFld != other.linkFld ||
        srcFld != other.srcFld || expr != other.expr || auxText2 != other.auxText2 ||
        lookupNo != other.lookupNo || options != other.options)
        return 2;
    return 0;
}

void IndexDefObj::clear() {
    attribs = 0;
    name.clear();
    desc.clear();
    condExpr.clear();
    ctKeyNo = 0;
    segs.clear();
}

void IndexDefObj::writeMem(DefImageWriter& out) const {
    out.writeInt(int32_t(attribs));
    out.writeText(name);
    out.writeText(desc);
    // Written only under the conditional bit. readMem tests the same bit, and a mismatch would
    // shift every value after it.
    if (conditionalSw()) out.writeText(condExpr);
    out.writeInt(int32_t(segs.size()));
    for (const SegInfo& seg : segs) {
        out.writeInt(seg.length);
        out.writeInt(seg.descending);
        out.writeText(seg.fldName);
    }
}

void IndexDefObj::readMem(DefImageReader& in) {
    // Also resets ctKeyNo, which the image does not hold, and empties segs before the loop appends
    // to it.
    clear();
    attribs = uint32_t(in.readInt());
    name = in.readText();
    desc = in.readText();
    if (conditionalSw()) condExpr = in.readText();
    const int32_t count = in.readInt();
    for (int32_t i = 0; i < count; ++i) {
        SegInfo seg;
        seg.length = in.readInt();
        seg.descending = in.readInt();
        seg.fldName = in.readText();
        segs.push_back(std::move(seg));
    }
}

int IndexDefObj::compare(const IndexDefObj& other) const {
    HV_TRACE("IndexDefObj::compare");
    // Past the first test both sides agree on the bit, so the texts are compared only when both
    // are conditional. An expression left in an unconditional index is ignored.
    if (conditionalSw() != other.conditionalSw() || (conditionalSw() && condExpr != other.condExpr)) return 3;
    // Segments are compared in sequence: the same fields in another order make a different key, as
    // does a changed length or direction.
    if (duplicateSw() != other.duplicateSw() || segs != other.segs) return 1;
    // The compress and temporary bits and ctKeyNo take no part in the result.
    if (name != other.name || desc != other.desc || programSw() != other.programSw()) return 2;
    return 0;
}
