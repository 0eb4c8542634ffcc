// The server service's instant messages between the suite's users: the
// message, statuses, automatic replies, the result of sending, client records
// and requests, uploads, a takeover notice, the viewer's state, a hand-off and
// a list of connections. This program opens no messaging channel; it knows
// the records so that one that arrives is read and dropped.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/channelmsg.h"
#include "runtime/hvobject.h"

class ImStatus : public HvObject {
    HV_DECLARE_SERIAL(ImStatus)
public:
    void Serialize(HvArchive& ar) override;

    std::string statusText;
    int32_t status = 1;
};

// One instant message.
class ImObject : public HvObject {
    HV_DECLARE_SERIAL(ImObject)
public:
    void Serialize(HvArchive& ar) override;
    // A reference that must name an ImObject (or none).
    static std::unique_ptr<ImObject> read(HvArchive& ar);

    int32_t num1 = 0;
    std::string text1;
    int32_t num2 = 0;
    int32_t num3 = 0;
    uint8_t kind = 0;
    std::string text2, text3, text4;
    int32_t num4 = 0, num5 = 0, num6 = 0;
    std::array<bool, 6> flags{};
    int32_t num7 = 0, num8 = 0, num9 = 0;
    std::string text5, text6;
    int32_t num10 = 0;
};

class ImAutoReplyRec : public HvObject {
    HV_DECLARE_SERIAL(ImAutoReplyRec)
public:
    void Serialize(HvArchive& ar) override;

    ImStatus status;
    std::string text1, text2;
};

class SendMessageResult : public HvObject {
    HV_DECLARE_SERIAL(SendMessageResult)
public:
    void Serialize(HvArchive& ar) override;

    bool passed = true;
    std::string text;
    std::vector<std::unique_ptr<ImAutoReplyRec>> replies;  // a slot may be none
    std::unique_ptr<ImObject> message;
};

class ImSetPrimary : public HvObject {
    HV_DECLARE_SERIAL(ImSetPrimary)
public:
    void Serialize(HvArchive&) override {}
};

class ImClientRec : public HvObject {
    HV_DECLARE_SERIAL(ImClientRec)
public:
    void Serialize(HvArchive& ar) override;

    int32_t num1 = 0, num2 = 0, num3 = 0;
    std::string text1, text2, text3;
    ImStatus status;
    int32_t num4 = 1;
    int32_t num5 = 0;
};

class ImClientRequest : public HvObject {
    HV_DECLARE_SERIAL(ImClientRequest)
public:
    void Serialize(HvArchive& ar) override;

    std::string text1, text2, text3;
    bool flag = false;
};

class ImUserInfo : public HvObject {
    HV_DECLARE_SERIAL(ImUserInfo)
public:
    void Serialize(HvArchive& ar) override;
    // A reference that must name an ImUserInfo (or none).
    static std::unique_ptr<ImUserInfo> read(HvArchive& ar);

    std::string text;
    int32_t num = 0;
};

// A message with the users it concerns.
class ImUploadObj : public HvObject {
    HV_DECLARE_SERIAL(ImUploadObj)
public:
    void Serialize(HvArchive& ar) override;

    std::unique_ptr<ImObject> message;
    std::vector<std::unique_ptr<ImUserInfo>> users;  // a slot may be none
};

class ImTakeoverMachine : public ChannelTextObj {
    HV_DECLARE_SERIAL(ImTakeoverMachine)
};

class ImViewerDisplayState : public HvObject {
    HV_DECLARE_SERIAL(ImViewerDisplayState)
public:
    void Serialize(HvArchive& ar) override;

    int32_t num = 0;
    std::array<int32_t, 2> pair1{};
    std::array<int32_t, 2> pair2{};
};

// Messages handed to another viewer.
class ImHandOffMsg : public HvObject {
    HV_DECLARE_SERIAL(ImHandOffMsg)
public:
    void Serialize(HvArchive& ar) override;

    std::vector<std::unique_ptr<ImObject>> messages;  // a slot may be none
    ImViewerDisplayState viewState;
    ImStatus status;
    std::string text;
};

class ConnectorList : public HvObject {
    HV_DECLARE_SERIAL(ConnectorList)
public:
    void Serialize(HvArchive& ar) override;

    std::vector<int32_t> connectors;
};

// Enters the instant-message records in the class register.
void registerInstantMessageClasses();
