#include <gtest/gtest.h>

#include <memory>

#include "network/netregister.h"
#include "runtime/hvobject.h"

// A program that does nothing but register finds each travelling class by the
// name it carries on the wire.
TEST(NetRegisterTest, EveryWireNameReadsByName) {
    registerNetworkClasses();
    for (const char* name : {"TaskTableElement", "TaskTrackingServer", "InstMonState", "NetSharedTable",
                             "NetSharedTableRow", "InstallationId", "BackupHistory", "TestObj"}) {
        SCOPED_TRACE(name);
        const HvRuntimeClass* cls = HvRuntimeClass::FromName(name);
        ASSERT_NE(cls, nullptr);
        std::unique_ptr<HvObject> object(cls->CreateObject());
        EXPECT_NE(object, nullptr);
    }
}
