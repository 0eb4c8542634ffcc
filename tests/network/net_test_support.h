// Helpers of the network tests: bounded real-time waits, the process's thread
// count, and message bodies and frames built by the client's own classes.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "network/netmsgque.h"
#include "network/netmsgs.h"
#include "tasks/instmon.h"
#include "net_wait.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

// The shared table's rows in its own order, as "group/number=data".
inline std::vector<std::string> sharedTableRows(NetSharedTable& table) {
    std::vector<std::string> out;
    table.beginCriticalSection();
    table.rewind();
    while (NetSharedTableRow* r = table.getNext())
        out.push_back(r->group + "/" + std::to_string(r->number) + "=" + r->data);
    table.endCriticalSection();
    return out;
}

inline size_t threadCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline Bytes bodyOf(const SerialObject& msg) {
    Bytes b(msg.packedSize());
    msg.pack(b.data());
    return b;
}

inline Bytes frameOf(uint8_t queue, uint32_t type, const Bytes& body) {
    NetMsgHeader h;
    h.queue = queue;
    h.typeId = type;
    h.length = uint32_t(body.size());
    Bytes out(NetMsgHeader::kSize);
    h.encode(out.data());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes textBody(const std::string& text) {
    StringMsg m;
    m.init();
    m.setText(text.c_str());
    return bodyOf(m);
}

}  // namespace nettest
