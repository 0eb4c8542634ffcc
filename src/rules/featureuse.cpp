/*
 * Keeps one program-wide pointer to the installed recorder and forwards records to it; the
 * recorder is not owned here, so its installer must keep it alive until it is replaced.
 */
#include "rules/featureuse.h"

namespace {
FeatureUse* gRecorder = nullptr;
}

FeatureUse* setFeatureUse(FeatureUse* recorder) {
    FeatureUse* before = gRecorder;
    gRecorder = recorder;
    return before;
}

FeatureUse* featureUse() { return gRecorder; }

void trackFeature(const FeatureInfo& info) {
    if (gRecorder) gRecorder->trackFeature(info);
}

void trackFeature(int featureId, const std::string& description, const std::string& text) {
    trackFeature(FeatureInfo(featureId, description, text));
}

void restartFeatureUse() {
    if (gRecorder) gRecorder->restart();
}
