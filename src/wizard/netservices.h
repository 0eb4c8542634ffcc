// The network layer's services in the wizard's terms: the first page's update
// check asks the maker's support service as the settings say, and the rules'
// feature-use records go to the run's feature tracking.
#pragma once

#include <string>

#include "network/phonehome.h"
#include "rules/featureuse.h"
#include "wizard/firstpage.h"

// Without a server or a ticket in the settings it answers at once, with no reply.
class NetUpdateCheck : public UpdateCheck {
public:
    explicit NetUpdateCheck(UpdateCheckSettings settings) : settings_(std::move(settings)) {}
    bool checkForUpdate(std::string* reply) override;

private:
    UpdateCheckSettings settings_;
};

// Installed with setFeatureUse; restart() is the installation page's Next.
class NetFeatureUse : public FeatureUse {
public:
    void trackFeature(const FeatureInfo& info) override;
    void restart() override;
};
