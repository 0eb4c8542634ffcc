// The description of one backup, stored in its archive as the member "ARQ.TMP":
// when and by whom it was made, the user's description, the data-version tag of
// each system it holds and the general-ledger clients it holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/hvobject.h"

class ARQMetaData : public HvObject {
    HV_DECLARE_SERIAL(ARQMetaData)

public:
    static constexpr int kMaxClients = 999;
    static constexpr int kCurrentVersion = 2;

    struct Client {
        int32_t number = 0;  // 1-999; 0 marks an unused record
        std::string name;
        std::string folder;
        bool operator==(const Client&) const = default;
    };

    ARQMetaData();
    ARQMetaData(const ARQMetaData& other);
    ARQMetaData& operator=(const ARQMetaData& other);
    ~ARQMetaData() override;

    void Serialize(HvArchive& ar) override;

    // The tag of a system slot (0, 1, 2, 4, 5, 6); any other slot gives the
    // creator, and setting it does nothing.
    const std::string& progVers(int slot) const;
    void progVers(int slot, const std::string& tag);

    bool operator==(const ARQMetaData& other) const;

    int32_t version = kCurrentVersion;
    int64_t creationTime = 0;  // seconds since 1970-01-01 UTC
    std::string creator;
    std::string description;
    int32_t count = kMaxClients;
    std::array<Client, kMaxClients> clients;

private:
    static int tagIndex(int slot);
    std::array<std::string, 6> tags_;
};
