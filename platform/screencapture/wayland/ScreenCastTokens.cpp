#include "platform/screencapture/wayland/ScreenCastTokens.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStandardPaths>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/desktop/DataFileIO.h"

namespace qtr::platform {

namespace {

// A few hundred bytes a source: far above what any person's sources take.
constexpr std::uint64_t kTokensMaxBytes = 1024 * 1024;

std::mutex problemLogMutex;
ScreenCastTokens::ProblemLog problemLog;

void logProblem(const std::string& line) {
    ScreenCastTokens::ProblemLog log;
    {
        std::lock_guard lock(problemLogMutex);
        log = problemLog;
    }
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Moves what cannot be the tokens out of the way (for the person to look at), so that the
// next token is kept in a file of its own; says so in the log.
void setAside(const std::string& path, const std::string& why) {
    const auto stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss")).toStdString();
    std::string aside = path + ".unreadable-" + stamp;
    struct stat info {};
    for (int n = 2; ::lstat(aside.c_str(), &info) == 0; ++n) aside = path + ".unreadable-" + stamp + "-" + std::to_string(n);
    const bool moved = ::rename(path.c_str(), aside.c_str()) == 0;
    logProblem("The file " + path + " could not be read because it " + why + "; " +
               (moved ? "it was kept as " + aside : std::string("it was left in place (") + std::strerror(errno) + ")") +
               ". The screen is asked for again.");
}

QJsonObject readAll(const QString& path) {
    const auto file = path.toStdString();
    // Without blocking and within a bound: a pipe or a device in its place is refused at once.
    auto read = readDataFile(file, kTokensMaxBytes);
    if (read.status == DataFileRead::Status::missing) return {};
    if (read.status == DataFileRead::Status::refused) {
        setAside(file, read.problem);
        return {};
    }
    QJsonParseError error{};
    const auto document = QJsonDocument::fromJson(QByteArray::fromStdString(read.bytes), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        setAside(file, "is not a JSON object" +
                           (error.error != QJsonParseError::NoError ? " (" + error.errorString().toStdString() + ")" : std::string()));
        return {};
    }
    return document.object();
}

void writeAll(const QString& path, const QJsonObject& all) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The tokens let a screen be shared without asking: readable by the user only. Whole or
    // not at all: a full disk keeps the tokens there were.
    const auto bytes = QJsonDocument(all).toJson();
    if (const auto problem = writeDataFile(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0600u))
        logProblem("Could not save the screen-sharing tokens to " + path.toStdString() + ": " + *problem);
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

void ScreenCastTokens::setProblemLog(ProblemLog log) {
    std::lock_guard lock(problemLogMutex);
    problemLog = std::move(log);
}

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
