// The one setting taken from a remote-configuration service instead of the user defaults:
// "SetPersonMaskUseTransaction", read by the person-mask code of the rendered layer. No
// hosted service is used: the client is an interface, and the default client has no
// values, so the switch keeps its in-app default (false) unless a client supplies one.
//
// Threads: RemotePreferences is an actor (its own serial queue); activation and every read
// of the switch run there. A client may call its update listener from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace dovovo {

class DOVOVO6_EXPORT RemoteConfigClient {
public:
    virtual ~RemoteConfigClient() = default;
    struct Activation {
        bool changed = false;
        std::optional<std::string> error;
    };
    // An update announcement: an error, or an update (or neither).
    struct Update {
        bool hasUpdate = false;
        std::optional<std::string> error;
    };

    virtual void setMinimumFetchInterval(double seconds) = 0;
    virtual void setDefaults(std::map<std::string, bool> defaults) = 0;
    virtual void fetchAndActivate() = 0;
    // Calls `done` once, on any thread.
    virtual void activate(std::function<void(Activation)> done) = 0;
    virtual void addUpdateListener(std::function<void(Update)> listener) = 0;
    virtual bool boolValue(const std::string& key) const = 0;
};

// The client used when no service is configured: only the in-app defaults, never an update.
class DOVOVO6_EXPORT NoRemoteConfigClient final : public RemoteConfigClient {
public:
    void setMinimumFetchInterval(double) override {}
    void setDefaults(std::map<std::string, bool> defaults) override { defaults_ = std::move(defaults); }
    void fetchAndActivate() override {}
    void activate(std::function<void(Activation)> done) override { done({}); }
    void addUpdateListener(std::function<void(Update)>) override {}
    bool boolValue(const std::string& key) const override;

private:
    std::map<std::string, bool> defaults_;
};

class DOVOVO6_EXPORT RemotePreferences : public std::enable_shared_from_this<RemotePreferences> {
public:
    static inline const std::string kPersonMaskUseTransaction = "SetPersonMaskUseTransaction";

    // Made on first use with the client without values.
    static RemotePreferences& shared();
    // Sets the client up (fetch interval 0, the one default, a fetch and an update listener).
    // An update's activation is started on `updates` (the pool unless a test names its loop),
    // which must outlive the client's listener.
    static std::shared_ptr<RemotePreferences> make(std::shared_ptr<RemoteConfigClient> client,
                                                   qtr::Executor& updates = qtr::globalQueue());

    // Activates fetched values; logs a change or an error ("… - ignored"); never throws.
    qtr::Task<void> activateRemoteConfig();
    qtr::Task<bool> personMaskUseTransaction();

private:
    explicit RemotePreferences(std::shared_ptr<RemoteConfigClient> client);
    std::shared_ptr<RemoteConfigClient> client_;
    qtr::SerialQueue queue_{"com.qtr.RemotePreferences"};
};

}  // namespace dovovo
