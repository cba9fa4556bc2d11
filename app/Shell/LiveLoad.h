// The live load of the whole system, sampled while some view asks for it: the latest sample,
// short processor and memory histories and the apps that use the most memory. The Performance
// screen and the tray popover both read it, so it is the shell's: each view is one client, the
// samplers are shared and dropped with the last client. Main thread only; the samples are taken
// on the pool.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Performance/SharedSampling.h"

namespace quillmar::app {

class LiveLoad final : public QObject {
    Q_OBJECT
public:
    explicit LiveLoad(std::shared_ptr<SharedSampling> sampling, QObject* parent = nullptr);
    ~LiveLoad() override;

    static constexpr size_t historyLength = 60;
    static constexpr size_t topAppsLength = 10;
    static constexpr uint64_t bigWithoutBundle = 314572800;  // 300 MiB
    static constexpr std::chrono::milliseconds interval{2000};

    // A view starts sampling (every `interval`, the first sample at once) and stops again; the
    // ids keep the clients apart. `processes`: the view wants the memory hogs as well.
    int startSampling(bool processes);
    void stopSampling(int client);
    int clients() const { return sampling_->clients(); }
    bool hasProcessSampler() const { return sampling_->hasProcessSampler(); }
    // Stores one sample as a finished sampling step does.
    void applySample(const SharedSampling::Sample& sample);

    const std::optional<SystemSnapshot>& snapshot() const { return snapshot_; }
    const std::vector<double>& cpuHistory() const { return cpuHistory_; }
    const std::vector<double>& memoryHistory() const { return memoryHistory_; }
    // The apps with a bundle or above `bigWithoutBundle`, most memory first, at most
    // `topAppsLength` of them.
    const std::vector<AppUsage>& topApps() const { return topApps_; }
    // True once a sample with per-app figures has been stored: from then on an empty `topApps`
    // means that no app uses much memory, not that the figures are still coming.
    bool appsSampled() const { return appsSampled_; }
    // Drops the app's row until a sample brings it back.
    void dropApp(const std::string& key);

signals:
    // The figures changed: a sample came in, or a row was dropped.
    void sampleChanged();
    // A sample came in; after sampleChanged().
    void sampled();
    void clientsChanged();

private:
    struct Client {
        bool processes = false;
        bool inFlight = false;
        std::unique_ptr<QTimer> timer;
    };
    void sampleFor(int client);

    std::shared_ptr<SharedSampling> sampling_;
    std::map<int, Client> clients_;
    int nextClient_ = 1;
    std::optional<SystemSnapshot> snapshot_;
    std::vector<double> cpuHistory_;
    std::vector<double> memoryHistory_;
    std::vector<AppUsage> topApps_;
    bool appsSampled_ = false;
};

}  // namespace quillmar::app
