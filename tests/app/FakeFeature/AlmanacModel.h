// A made-up feature, "Almanac", that only counts how often the shell reached it: its job, its
// part in Run Care, its Home card and its debug-hook verb.
#pragma once

#include "FeatureModel.h"

namespace quillmar::app::testing {

class AlmanacModel final : public FeatureModel {
    Q_OBJECT
public:
    explicit AlmanacModel(Section section) : FeatureModel(section) {}

    int cares = 0;
    int pages = 0;  // "turn" verbs of the hook taken

    std::optional<BackgroundJob> job() const override {
        if (!turning_) return std::nullopt;
        return BackgroundJob{"Turning pages", pages, std::nullopt, std::nullopt};
    }
    bool takesPartInCare() const override { return true; }
    void care(std::function<void(std::optional<std::string>)> done) override {
        ++cares;
        done(std::nullopt);
    }
    bool debugCommand(const QString& verb, const QString& argument) override {
        if (verb != QLatin1String("turn")) return false;
        ++pages;
        turning_ = argument == QLatin1String("on");
        emit jobChanged();
        return true;
    }
    QVariantMap debugState() const override { return {{"pages", pages}, {"cares", cares}}; }
    bool hasHomeCard() const override { return true; }
    QString homeSummary() const override { return QStringLiteral("%1 pages turned").arg(pages); }

private:
    bool turning_ = false;
};

}  // namespace quillmar::app::testing
