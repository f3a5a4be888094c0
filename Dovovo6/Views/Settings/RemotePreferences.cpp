#include "Dovovo6/Views/Settings/RemotePreferences.h"

#include <future>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

bool NoRemoteConfigClient::boolValue(const std::string& key) const {
    auto it = defaults_.find(key);
    return it != defaults_.end() && it->second;
}

RemotePreferences::RemotePreferences(std::shared_ptr<RemoteConfigClient> client) : client_(std::move(client)) {}

std::shared_ptr<RemotePreferences> RemotePreferences::make(std::shared_ptr<RemoteConfigClient> client,
                                                           qtr::Executor& updates) {
    auto prefs = std::shared_ptr<RemotePreferences>(new RemotePreferences(std::move(client)));
    prefs->client_->setMinimumFetchInterval(0);
    prefs->client_->setDefaults({{kPersonMaskUseTransaction, false}});
    prefs->client_->fetchAndActivate();
    std::weak_ptr<RemotePreferences> weak = prefs;
    prefs->client_->addUpdateListener([weak, &updates](RemoteConfigClient::Update update) {
        auto self = weak.lock();
        if (!self || update.error || !update.hasUpdate) return;
        qtr::spawn(updates, self->activateRemoteConfig());
    });
    return prefs;
}

RemotePreferences& RemotePreferences::shared() {
    static auto* instance = new std::shared_ptr<RemotePreferences>(make(std::make_shared<NoRemoteConfigClient>()));
    return **instance;
}

qtr::Task<void> RemotePreferences::activateRemoteConfig() {
    auto self = shared_from_this();
    co_await qtr::on(queue_);
    // The client answers on a thread of its own; the actor waits for it, as an awaited
    // completion does.
    auto answer = std::make_shared<std::promise<RemoteConfigClient::Activation>>();
    auto result = answer->get_future();
    client_->activate([answer](RemoteConfigClient::Activation a) { answer->set_value(std::move(a)); });
    const auto activation = result.get();
    auto app = qtr::Logging::loggerWithID("app");
    if (activation.error) {
        QTR_LOG_INFO(app, "Error activating config: {} - ignored", *activation.error);
    } else if (activation.changed) {
        QTR_LOG_INFO(app, "Remote config update. Use person mask: {}",
                     client_->boolValue(kPersonMaskUseTransaction) ? "true" : "false");
    }
}

qtr::Task<bool> RemotePreferences::personMaskUseTransaction() {
    auto self = shared_from_this();
    co_await qtr::on(queue_);
    co_return client_->boolValue(kPersonMaskUseTransaction);
}

}  // namespace dovovo
