/*
 * Takes load samples on a timer for each client and folds them into one snapshot, two histories
 * and a ranked app list that all clients share. Each timer tick, and the start itself, goes
 * through sampleFor, which samples on the pool and returns the result to applySample on the main
 * thread. Every client holds one join on the shared sampling, paired with one leave.
 */
#include "LiveLoad.h"

#include <algorithm>

#include "Background.h"

namespace quillmar::app {

LiveLoad::LiveLoad(std::shared_ptr<SharedSampling> sampling, QObject* parent)
    : QObject(parent), sampling_(sampling ? std::move(sampling) : std::make_shared<SharedSampling>()) {}

LiveLoad::~LiveLoad() {
    // Clients that never stopped still hold a join, and the shared sampling can outlive this
    // object.
    for (size_t i = 0; i < clients_.size(); ++i) sampling_->leave();
}

int LiveLoad::startSampling(bool processes) {
    const int id = nextClient_++;
    sampling_->join(processes);
    Client& client = clients_[id];
    client.processes = processes;
    client.timer = std::make_unique<QTimer>();
    client.timer->setInterval(interval);
    connect(client.timer.get(), &QTimer::timeout, this, [this, id] { sampleFor(id); });
    client.timer->start();
    emit clientsChanged();
    sampleFor(id);
    return id;
}

void LiveLoad::stopSampling(int client) {
    // An unknown or already stopped id ends here, so leave() runs once per join. Erasing the entry
    // also destroys its timer.
    if (clients_.erase(client) == 0) return;
    sampling_->leave();
    emit clientsChanged();
}

void LiveLoad::sampleFor(int id) {
    auto found = clients_.find(id);
    // A sample still under way for this client is not doubled; the next tick tries again.
    if (found == clients_.end() || found->second.inFlight) return;
    found->second.inFlight = true;
    const bool processes = found->second.processes;
    runInBackground(
        this, [sampling = sampling_, processes] { return sampling->sample(processes); },
        [this, id](std::optional<SharedSampling::Sample> sample) {
            // The client may have stopped meanwhile, so it is looked up again. Ids only count up,
            // so a late result cannot clear another client's flag; its figures are still stored.
            if (auto client = clients_.find(id); client != clients_.end()) client->second.inFlight = false;
            if (sample) applySample(*sample);
        });
}

void LiveLoad::applySample(const SharedSampling::Sample& sample) {
    snapshot_ = sample.snapshot;
    auto append = [](std::vector<double>& history, double value) {
        history.push_back(value);
        if (history.size() > historyLength) history.erase(history.begin(), history.end() - historyLength);
    };
    append(cpuHistory_, sample.snapshot.cpu);
    append(memoryHistory_, static_cast<double>(sample.snapshot.memoryUsed) /
                               std::max(static_cast<double>(sample.snapshot.memoryTotal), 1.0));
    // A sample without per-app figures leaves the previous list standing.
    if (sample.apps) {
        std::vector<AppUsage> top;
        for (const auto& app : *sample.apps)
            if (app.bundlePath || app.memory > bigWithoutBundle) top.push_back(app);
        std::stable_sort(top.begin(), top.end(), [](const AppUsage& a, const AppUsage& b) { return a.memory > b.memory; });
        if (top.size() > topAppsLength) top.resize(topAppsLength);
        topApps_ = std::move(top);
        appsSampled_ = true;
    }
    emit sampleChanged();
    emit sampled();
}

void LiveLoad::dropApp(const std::string& key) {
    const auto before = topApps_.size();
    std::erase_if(topApps_, [&](const AppUsage& app) { return app.key == key; });
    if (topApps_.size() != before) emit sampleChanged();
}

}  // namespace quillmar::app
