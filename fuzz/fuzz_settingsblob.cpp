// The settings tree a record keeps as hexadecimal text: the input's bytes are
// the blob (turned into the text the record holds), read into a tree, walked,
// written back into a blob and released.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/memfile.h"
#include "settings/settingstree.h"

namespace {

// Every folder and value, visited without recursion.
size_t walk(GupoFolderNode* root) {
    std::vector<GupoFolderNode*> stack = {root};
    size_t seen = 0;
    while (!stack.empty()) {
        GupoFolderNode* node = stack.back();
        stack.pop_back();
        for (GupoDataNode* child = node->getFirst(); child; child = child->getNext()) {
            ++seen;
            if (auto* folder = dynamic_cast<GupoFolderNode*>(child)) stack.push_back(folder);
        }
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzzing::installHandler(), true);
    (void)ready;
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += kHex[data[i] >> 4];
        text += kHex[data[i] & 15];
    }
    bool malformed = false;
    RootFolder* folder = RootFolder::createFromRegistryStr(text, &malformed);
    GupoFolderNode* root = folder->getNode();
    walk(root);
    MemIoObj out;
    root->writeMem(out);
    delete root;
    delete folder;
    return 0;
}
