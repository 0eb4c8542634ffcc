// Feature use: the conversion's rules say what they did in records that the
// suite's feature reporting collects and later sends to the maker. The rules
// hand each record to the recorder installed here; the network layer installs
// the one that reports, tests install one that keeps the records. With none
// installed a record goes nowhere.
#pragma once

#include <array>
#include <string>

struct FeatureInfo {
    FeatureInfo() = default;
    FeatureInfo(int id, std::string desc, std::string text1 = {}, std::string text2 = {}, double number1 = 0,
                double number2 = 0)
        : featureId(id),
          description(std::move(desc)),
          texts{std::move(text1), std::move(text2)},
          numbers{number1, number2} {}

    int featureId = 0;
    std::string description;
    std::array<std::string, 5> texts{};  // extra texts 1 to 5
    std::array<double, 5> numbers{};     // extra numbers 1 to 5
};

class FeatureUse {
public:
    virtual ~FeatureUse() = default;
    virtual void trackFeature(const FeatureInfo& info) = 0;
    // A new collection of records begins (the wizard's installation page);
    // the one before is kept as the recorder keeps it.
    virtual void restart() {}
};

// Installs the recorder (null: none) and answers the one before.
FeatureUse* setFeatureUse(FeatureUse* recorder);
FeatureUse* featureUse();

void trackFeature(const FeatureInfo& info);
// Tells the installed recorder that a new collection begins.
void restartFeatureUse();
void trackFeature(int featureId, const std::string& description, const std::string& text);
