/*
 * Passes both services on to the network layer's free functions, copying a feature record into
 * that layer's own type on the way.
 */
#include "wizard/netservices.h"

#include <memory>

#include "network/hvtracking.h"

// The leading :: is needed: the bare name would find this member.
bool NetUpdateCheck::checkForUpdate(std::string* reply) { return ::checkForUpdate(settings_, reply); }

void NetFeatureUse::trackFeature(const FeatureInfo& info) {
    auto record = std::make_unique<hvtracking::FeatureInfo>(info.featureId, info.description);
    record->extraStr = info.texts;
    record->extraDbl = info.numbers;
    hvtracking::trackFeature(std::move(record));
}

void NetFeatureUse::restart() { hvtracking::restartFeatureTracking(); }
