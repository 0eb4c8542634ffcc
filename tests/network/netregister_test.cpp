#include <gtest/gtest.h>

#include <memory>

#include "network/netregister.h"
#include "runtime/hvobject.h"

// A program that does nothing but register finds each travelling class by the
// name it carries on the wire.
TEST(NetRegisterTest, EveryWireNameReadsByName) {
    registerNetworkClasses();
    for (const char* name : {"TaskTableElement",
                             "TaskTrackingServer",
                             "InstMonState",
                             "NetSharedTable",
                             "NetSharedTableRow",
                             "InstallationId",
                             "BackupHistory",
                             "NullMsg",
                             "ChannelLongObj",
                             "ChannelTextObj",
                             "GenericChannelMsg",
                             "ChannelServiceProc",
                             "CmdLineObj",
                             "BaseTaskTrackMessageObj",
                             "TaskCmd",
                             "TaskCmd_GetFilteredTaskTable",
                             "TaskCmd_ChangeUserNameID",
                             "TaskCmd_AddNewUser",
                             "TaskCmd_UpdNewUser",
                             "TaskCmd_ResetUser",
                             "TaskCmd_SetSystems",
                             "TaskCmd_IsTaskActive",
                             "TaskCmd_IsSysTaskActive",
                             "TaskCmd_AddTableRec",
                             "TaskCmd_DelTableRec",
                             "TaskCmd_GetUserCount",
                             "TaskCmd_GetIDCount",
                             "TaskCmdAck",
                             "NullTaskCmdAck",
                             "TaskCmdError",
                             "TaskCmdAck_TaskTrackingServerPtr",
                             "TaskCmdAck_AddUpdNewUser",
                             "TaskCmdAck_ResetUser",
                             "TaskCmdAck_Bool",
                             "TaskCmdAck_AddTableRec",
                             "TaskCmdAck_DelTableRec",
                             "TaskCmdAck_GetInt",
                             "ZVProgress",
                             "ZVProgressPending",
                             "ZVProgressSaving",
                             "ZVProgressCleanup",
                             "ZVProgressValidate",
                             "ZVProgressDFIC",
                             "ZVProgressInactive",
                             "ZVProgressCoolDown",
                             "InstallationIdAry",
                             "ZvConfig",
                             "ZvCfgNotifyMsg"}) {
        SCOPED_TRACE(name);
        const HvRuntimeClass* cls = HvRuntimeClass::FromName(name);
        ASSERT_NE(cls, nullptr);
        std::unique_ptr<HvObject> object(cls->CreateObject());
        EXPECT_NE(object, nullptr);
    }
}
