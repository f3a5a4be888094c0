#include "Dovovo6/Models2/StoreLog/ExclusionList.h"

#include <stdexcept>

#include <QByteArray>

namespace dovovo {

namespace {

std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    if (!object.is_object() || !object.contains(key)) throw std::invalid_argument(std::string("missing key ") + key);
    return object.at(key);
}

}  // namespace

nlohmann::json Exclusion::toJSON() const {
    nlohmann::json modeJSON = mode.ifMoreThan ? nlohmann::json{{"ifMoreThan", {{"_0", *mode.ifMoreThan}}}}
                                              : nlohmann::json{{"always", nlohmann::json::object()}};
    return {{"id", id.toString(QUuid::WithoutBraces).toUpper().toStdString()}, {"text", text}, {"mode", modeJSON}};
}

Exclusion Exclusion::fromJSON(const nlohmann::json& json) {
    const auto& idJSON = member(json, "id");
    const auto& textJSON = member(json, "text");
    const auto& modeJSON = member(json, "mode");
    if (!idJSON.is_string() || !textJSON.is_string() || !modeJSON.is_object())
        throw std::invalid_argument("a value of the wrong type");
    Exclusion exclusion;
    exclusion.id = QUuid::fromString(QString::fromStdString(idJSON.get<std::string>()));
    if (exclusion.id.isNull()) throw std::invalid_argument("not a UUID");
    exclusion.text = textJSON.get<std::string>();
    const int known = int(modeJSON.contains("always")) + int(modeJSON.contains("ifMoreThan"));
    if (known != 1) throw std::invalid_argument("Invalid number of keys found, expected one.");
    if (modeJSON.contains("always")) {
        if (!modeJSON.at("always").is_object()) throw std::invalid_argument("a value of the wrong type");
    } else {
        const auto& count = member(modeJSON.at("ifMoreThan"), "_0");
        if (!count.is_number_integer()) throw std::invalid_argument("a value of the wrong type");
        exclusion.mode.ifMoreThan = count.get<std::int64_t>();
    }
    return exclusion;
}

ExclusionList::ExclusionList(qtr::UserDefaults* defaults)
    : defaults_(defaults ? *defaults : qtr::UserDefaults::standard()) {
    const auto stored = defaults_.object(defaultsKey);
    if (!stored || !stored->is_object() || !stored->contains("data") || !stored->at("data").is_string()) return;
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored->at("data").get<std::string>()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) return;
    try {
        const auto list = nlohmann::json::parse((*bytes).toStdString());
        if (!list.is_array()) return;
        std::vector<Exclusion> loaded;
        for (const auto& item : list) loaded.push_back(Exclusion::fromJSON(item));
        exclusions_ = std::move(loaded);
    } catch (const std::exception&) {
        // Undecodable: an empty list, the stored value left alone.
    }
}

void ExclusionList::add(const Exclusion& exclusion) {
    for (const auto& e : exclusions_)
        if (e.text == exclusion.text) return;
    exclusions_.push_back(exclusion);
    changed();
}

void ExclusionList::add(const std::string& text) {
    if (text.empty()) return;
    add(Exclusion{QUuid::createUuid(), text, Exclusion::Mode::always()});
}

void ExclusionList::remove(const Exclusion& exclusion) {
    for (auto it = exclusions_.begin(); it != exclusions_.end(); ++it) {
        if (*it == exclusion) {
            exclusions_.erase(it);
            changed();
            return;
        }
    }
}

bool ExclusionList::isExcluded(const std::string& actionText) const {
    const auto text = lowered(actionText);
    for (const auto& e : exclusions_)
        if (text.find(lowered(e.text)) != std::string::npos) return true;
    return false;
}

void ExclusionList::save() {
    auto list = nlohmann::json::array();
    for (const auto& e : exclusions_) list.push_back(e.toJSON());
    const auto bytes = QByteArray::fromStdString(list.dump());
    defaults_.set(defaultsKey, nlohmann::json{{"data", bytes.toBase64().toStdString()}});
}

void ExclusionList::changed() {
    save();
    changed_.send(exclusions_);
}

}  // namespace dovovo
