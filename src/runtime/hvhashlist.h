// A set of keys kept in a hash table in the manner of the class library's maps,
// with no value beside the key.
//
// Keys are texts (HVString, with HVString or const char* as the argument type),
// integers of 16 or 32 bits, or object pointers. Hash before the remainder by
// the bucket count: texts h = h * 33 + c over the signed 8-bit characters
// (32-bit, wrapping); a 32-bit integer or a pointer (its low 32 bits) divided by
// 16; a 16-bit integer sign-extended to 32 bits, as unsigned, divided by 16.
//
// Nodes come from blocks of blockSize nodes and are reused through a free
// list; the blocks and the bucket array are freed only when the set becomes
// empty (or by RemoveAll). A walk goes bucket by bucket and, within a bucket,
// from the most recently added key. The archive form is the key count in the
// count form, then every key in walking order: a text in the string form, an
// integer as its raw little-endian bytes. Pointer sets cannot be archived.
//
// Not thread-safe: one set is used by one thread at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/archive.h"
#include "runtime/errhandler.h"
#include "runtime/hvobject.h"
#include "runtime/hvstring.h"
#include "runtime/trace.h"

// A walking position: kHvBeforeStart starts a walk, 0 ends it.
using HvPosition = std::uintptr_t;
constexpr HvPosition kHvBeforeStart = ~HvPosition(0);

namespace hvhash {

inline uint32_t hashText(std::string_view text) {
    uint32_t h = 0;
    for (char c : text) h = h * 33 + uint32_t(int32_t(static_cast<signed char>(c)));
    return h;
}

template <class KEY>
constexpr bool isTextKey = std::is_base_of_v<std::string, KEY>;

template <class KEY>
constexpr bool isNumberKey = std::is_integral_v<KEY> && !std::is_same_v<KEY, bool>;

}  // namespace hvhash

template <class KEY, class ARG_KEY>
class HvHashList : public HvObject {
    static_assert(hvhash::isTextKey<KEY> || std::is_pointer_v<KEY> ||
                      (hvhash::isNumberKey<KEY> && (sizeof(KEY) == 2 || sizeof(KEY) == 4)),
                  "keys are texts, 16- or 32-bit integers, or pointers");

public:
    explicit HvHashList(int blockSize = 10) : blockSize_(blockSize > 0 ? blockSize : 10) {}
    ~HvHashList() override { RemoveAll(); }
    HvHashList(const HvHashList&) = delete;
    HvHashList& operator=(const HvHashList&) = delete;

    int GetCount() const { return nodeCount_; }
    bool IsEmpty() const { return nodeCount_ == 0; }
    uint32_t GetHashTableSize() const { return bucketCount_; }
    int GetBlockSize() const { return blockSize_; }
    // True while the bucket array exists (from the first key until the set is empty).
    bool hasBucketArray() const { return buckets_ != nullptr; }

    bool Lookup(ARG_KEY key) const {
        HV_TRACE("HvHashList::Lookup");
        uint32_t bucket;
        return GetAssocAt(key, bucket) != nullptr;
    }

    void SetAt(ARG_KEY key) {
        HV_TRACE("HvHashList::SetAt");
        uint32_t bucket;
        if (GetAssocAt(key, bucket)) return;
        if (!buckets_) InitHashTable(bucketCount_, true);
        Node* node = NewAssoc();
        node->bucket = bucket;
        if constexpr (hvhash::isTextKey<KEY>) {
            node->key = KEY(textOf(key));
        } else {
            node->key = key;
        }
        node->next = buckets_[bucket];
        buckets_[bucket] = node;
    }

    bool RemoveKey(ARG_KEY key) {
        HV_TRACE("HvHashList::RemoveKey");
        if (!buckets_) return false;
        const uint32_t bucket = hashKey(key) % bucketCount_;
        for (Node** link = &buckets_[bucket]; *link; link = &(*link)->next) {
            if (equalKeys((*link)->key, key)) {
                Node* node = *link;
                *link = node->next;
                FreeAssoc(node);
                return true;
            }
        }
        return false;
    }

    void RemoveAll() {
        HV_TRACE("HvHashList::RemoveAll");
        if (buckets_) {
            for (uint32_t b = 0; b < bucketCount_; ++b) {
                for (Node* n = buckets_[b]; n;) {
                    Node* next = n->next;
                    n->~Node();
                    n = next;
                }
            }
        }
        delete[] buckets_;
        buckets_ = nullptr;
        nodeCount_ = 0;
        freeList_ = nullptr;
        while (blocks_) {
            Block* next = blocks_->next;
            std::free(blocks_);
            blocks_ = next;
        }
    }

    // Sets the bucket count (0 is ignored) and drops the bucket array, making a
    // new zeroed one when asked. Meant for an empty set.
    void InitHashTable(uint32_t bucketCount, bool allocNow = true) {
        HV_TRACE("HvHashList::InitHashTable");
        HV_ASSERT(nodeCount_ == 0);
        if (nodeCount_ != 0) return;
        if (bucketCount != 0) bucketCount_ = bucketCount;
        delete[] buckets_;
        buckets_ = nullptr;
        if (allocNow) buckets_ = new Node*[bucketCount_]();
    }

    // Gives the key at the position and moves it on; a position of
    // kHvBeforeStart starts the walk, and it becomes 0 after the last key.
    void GetNextAssoc(HvPosition& position, KEY& key) const {
        HV_TRACE("HvHashList::GetNextAssoc");
        if (position == 0) return;
        // An empty set ends the walk at once, so a loop on the position stops.
        if (!buckets_) {
            position = 0;
            return;
        }
        Node* node;
        if (position == kHvBeforeStart) {
            node = firstFrom(0);
            if (!node) {
                position = 0;
                return;
            }
        } else {
            node = reinterpret_cast<Node*>(position);
        }
        key = node->key;
        Node* next = node->next ? node->next : firstFrom(node->bucket + 1);
        position = reinterpret_cast<HvPosition>(next);
    }

    void Serialize(HvArchive& ar) override {
        HV_TRACE("HvHashList::Serialize");
        if constexpr (std::is_pointer_v<KEY>) {
            // An address means nothing in another process or file.
            assertFailed(HV_CONSISTENCY_CHK, "a set of pointers cannot be archived", __FILE__, __LINE__);
        } else if (ar.isStoring()) {
            ar.writeCount(uint32_t(nodeCount_));
            if (nodeCount_ == 0) return;
            HvPosition pos = kHvBeforeStart;
            while (pos != 0) {
                KEY key{};
                GetNextAssoc(pos, key);
                ar << key;
            }
        } else {
            const uint32_t count = ar.readCount(hvhash::isTextKey<KEY> ? 1 : uint32_t(sizeof(KEY)));
            for (uint32_t i = 0; i < count; ++i) {
                KEY key{};
                ar >> key;
                if constexpr (std::is_convertible_v<const KEY&, ARG_KEY>) {
                    SetAt(key);
                } else {
                    SetAt(key.c_str());
                }
            }
        }
    }

protected:
    struct Node {
        Node* next;
        uint32_t bucket;
        KEY key;
    };

    static uint32_t hashKey(ARG_KEY key) {
        if constexpr (hvhash::isTextKey<KEY>) {
            return hvhash::hashText(textOf(key));
        } else if constexpr (std::is_pointer_v<KEY>) {
            return uint32_t(reinterpret_cast<std::uintptr_t>(key)) >> 4;
        } else {
            return uint32_t(int32_t(key)) >> 4;
        }
    }

    static bool equalKeys(const KEY& stored, ARG_KEY key) {
        if constexpr (hvhash::isTextKey<KEY>) {
            return std::string_view(stored) == textOf(key);
        } else {
            return stored == key;
        }
    }

    template <class A>
    static std::string_view textOf(const A& key) {
        if constexpr (std::is_convertible_v<const A&, const char*>) {
            const char* p = key;
            return p ? std::string_view(p) : std::string_view();
        } else {
            return std::string_view(key);
        }
    }

    Node* GetAssocAt(ARG_KEY key, uint32_t& bucket) const {
        bucket = hashKey(key) % bucketCount_;
        if (!buckets_) return nullptr;
        for (Node* n = buckets_[bucket]; n; n = n->next) {
            if (equalKeys(n->key, key)) return n;
        }
        return nullptr;
    }

    Node* NewAssoc() {
        if (!freeList_) {
            void* raw = std::malloc(Block::nodesOffset() + sizeof(Node) * size_t(blockSize_));
            if (!raw) throw std::bad_alloc();
            Block* block = new (raw) Block{blocks_};
            blocks_ = block;
            char* area = block->slotArea();
            // Chained so that the block's first node is handed out first.
            for (int i = blockSize_ - 1; i >= 0; --i) {
                freeList_ = new (area + sizeof(Node) * size_t(i)) FreeSlot{freeList_};
            }
        }
        FreeSlot* slot = freeList_;
        freeList_ = slot->next;
        ++nodeCount_;
        return new (static_cast<void*>(slot)) Node{nullptr, 0, KEY()};
    }

    void FreeAssoc(Node* node) {
        node->~Node();
        freeList_ = new (static_cast<void*>(node)) FreeSlot{freeList_};
        if (--nodeCount_ == 0) RemoveAll();
    }

private:
    // A node's memory while it waits on the free list.
    struct FreeSlot {
        FreeSlot* next;
    };
    static_assert(sizeof(Node) >= sizeof(FreeSlot));

    struct Block {
        Block* next;
        static constexpr size_t nodesOffset() {
            constexpr size_t align = alignof(Node) > alignof(FreeSlot) ? alignof(Node) : alignof(FreeSlot);
            return (sizeof(Block) + align - 1) / align * align;
        }
        char* slotArea() { return reinterpret_cast<char*>(this) + nodesOffset(); }
    };

    Node* firstFrom(uint32_t bucket) const {
        for (uint32_t b = bucket; b < bucketCount_; ++b) {
            if (buckets_[b]) return buckets_[b];
        }
        return nullptr;
    }

    Node** buckets_ = nullptr;
    uint32_t bucketCount_ = 17;
    int nodeCount_ = 0;
    FreeSlot* freeList_ = nullptr;
    Block* blocks_ = nullptr;
    int blockSize_;
};
