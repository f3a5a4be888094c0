#include "platform/screencapture/wayland/ScreenCastTokens.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>

#include <cstdlib>

namespace qtr::platform {

namespace {

QJsonObject readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const auto document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? document.object() : QJsonObject{};
}

void writeAll(const QString& path, const QJsonObject& all) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    // The tokens let a screen be shared without asking: readable by the user only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(all).toJson());
    file.commit();
}

ScreenCastSourceRecord decode(const QString& key, const QJsonValue& value) {
    ScreenCastSourceRecord record;
    record.key = key.toStdString();
    const QJsonObject o = value.toObject();
    const QString token = o.value(QStringLiteral("token")).toString();
    if (!token.isEmpty()) record.token = token.toStdString();
    record.title = o.value(QStringLiteral("title")).toString().toStdString();
    record.width = o.value(QStringLiteral("width")).toInt();
    record.height = o.value(QStringLiteral("height")).toInt();
    return record;
}

QJsonObject encode(const ScreenCastSourceRecord& record) {
    QJsonObject o;
    if (record.token) o.insert(QStringLiteral("token"), QString::fromStdString(*record.token));
    if (!record.title.empty()) o.insert(QStringLiteral("title"), QString::fromStdString(record.title));
    if (record.width > 0) o.insert(QStringLiteral("width"), record.width);
    if (record.height > 0) o.insert(QStringLiteral("height"), record.height);
    return o;
}

}  // namespace

ScreenCastTokens::ScreenCastTokens(std::string path) : path_(std::move(path)) {
    if (path_.empty()) {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const bool testing = std::getenv("QTR_TESTING") != nullptr;
        path_ = (base + QStringLiteral("/Dovovo6/") +
                 (testing ? QStringLiteral("screen-cast-tokens-testing.json") : QStringLiteral("screen-cast-tokens.json")))
                    .toStdString();
    }
}

std::optional<std::string> ScreenCastTokens::token(const std::string& source) const {
    std::lock_guard lock(mutex_);
    const QString key = QString::fromStdString(source);
    return decode(key, readAll(QString::fromStdString(path_)).value(key)).token;
}

void ScreenCastTokens::setToken(const std::string& source, const std::optional<std::string>& token) {
    std::lock_guard lock(mutex_);
    const QString path = QString::fromStdString(path_), key = QString::fromStdString(source);
    QJsonObject all = readAll(path);
    auto record = decode(key, all.value(key));
    record.token = token;
    all.insert(key, encode(record));
    writeAll(path, all);
}

void ScreenCastTokens::setRecord(const ScreenCastSourceRecord& record) {
    std::lock_guard lock(mutex_);
    const QString path = QString::fromStdString(path_);
    QJsonObject all = readAll(path);
    all.insert(QString::fromStdString(record.key), encode(record));
    writeAll(path, all);
}

std::vector<ScreenCastSourceRecord> ScreenCastTokens::records(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    const QJsonObject all = readAll(QString::fromStdString(path_));
    std::vector<ScreenCastSourceRecord> found;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().startsWith(QString::fromStdString(prefix))) found.push_back(decode(it.key(), it.value()));
    return found;
}

}  // namespace qtr::platform
