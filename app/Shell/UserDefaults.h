// The app's settings and remembered state: one small JSON object in
// $XDG_CONFIG_HOME/Quillmar/defaults.json (~/.config when unset). Keys are kept exactly as given,
// so keys that end in a folder path ("estimate.map./home/me") are safe. A value is written only
// when something sets it, so defaults never reach the file; every write replaces the file
// atomically. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "SettingKeys.h"

namespace quillmar::app {

class UserDefaults final : public QObject {
    Q_OBJECT
public:
    // The store backed by the file at `path`; an unreadable or damaged file reads as empty and is
    // left alone until the first write.
    explicit UserDefaults(std::string path, QObject* parent = nullptr);

    // The file of the real store, from the XDG configuration folder.
    static std::string standardPath();

    int64_t integer(const std::string& key, int64_t fallback) const;
    bool flag(const std::string& key, bool fallback) const;
    std::string text(const std::string& key, const std::string& fallback) const;
    bool contains(const std::string& key) const;
    // A named setting, or its default.
    int64_t value(const IntegerSetting& setting) const { return integer(setting.key, setting.fallback); }
    bool value(const FlagSetting& setting) const { return flag(setting.key, setting.fallback); }
    std::string value(const TextSetting& setting) const { return text(setting.key, setting.fallback); }

    // Each setter stores and signals only when the value differs from the stored one. Absent on
    // success, else why the file could not be written (the value is still kept in memory).
    std::optional<std::string> setInteger(const std::string& key, int64_t value);
    std::optional<std::string> setFlag(const std::string& key, bool value);
    std::optional<std::string> setText(const std::string& key, const std::string& value);
    std::optional<std::string> set(const IntegerSetting& setting, int64_t value) { return setInteger(setting.key, value); }
    std::optional<std::string> set(const FlagSetting& setting, bool value) { return setFlag(setting.key, value); }
    std::optional<std::string> set(const TextSetting& setting, const std::string& value) {
        return setText(setting.key, value);
    }
    // Whether a change signal names that setting.
    template <class Setting>
    static bool names(const QString& changedKey, const Setting& setting) {
        return changedKey.toStdString() == setting.key;
    }

    const std::string& path() const { return path_; }

signals:
    void changed(const QString& key);

private:
    std::optional<std::string> store(const std::string& key, nlohmann::json value);

    std::string path_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace quillmar::app
