#include "platform/update/Updater.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QByteArray>
#include <QUrl>
#include <QXmlStreamReader>

namespace qtr::platform {

namespace {

std::optional<std::string> decodeBase64(const std::string& text) {
    const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return result.decoded.toStdString();
}

std::vector<std::string> splitVersion(const std::string& v) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : v) {
        if (c == '.') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::vector<UpdateItem> parseUpdateFeed(const std::string& xml) {
    QXmlStreamReader reader(QByteArray::fromStdString(xml));
    std::vector<UpdateItem> items;
    std::optional<UpdateItem> current;
    QString field;
    bool sawRss = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
            case QXmlStreamReader::DTD:
                throw std::runtime_error("the feed declares a DTD, which is refused");
            case QXmlStreamReader::EntityReference:
                throw std::runtime_error("the feed uses an entity, which is refused");
            case QXmlStreamReader::StartElement: {
                const auto name = reader.name();
                if (name == QLatin1String("rss")) sawRss = true;
                if (name == QLatin1String("item")) {
                    current = UpdateItem{};
                } else if (current && name == QLatin1String("enclosure")) {
                    const auto attrs = reader.attributes();
                    current->url = attrs.value("url").toString().toStdString();
                    bool ok = false;
                    current->length = attrs.value("length").toULongLong(&ok);
                    if (!ok) current->length = 0;
                    current->signature = attrs.value("signature").toString().toStdString();
                } else if (current) {
                    field = name.toString();
                    const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                    if (reader.hasError()) break;
                    const std::string value = text.toStdString();
                    if (field == QLatin1String("version")) current->version = value;
                    else if (field == QLatin1String("shortVersion")) current->shortVersion = value;
                    else if (field == QLatin1String("minimumSystemVersion")) current->minimumSystemVersion = value;
                    else if (field == QLatin1String("releaseNotes")) current->releaseNotes = value;
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                if (reader.name() == QLatin1String("item") && current) {
                    items.push_back(*current);
                    current.reset();
                }
                break;
            default:
                break;
        }
    }
    if (reader.hasError()) throw std::runtime_error("the feed is not well-formed XML: " + reader.errorString().toStdString());
    if (!sawRss) throw std::runtime_error("the feed is not an RSS document");
    return items;
}

int compareVersions(const std::string& a, const std::string& b) {
    const auto pa = splitVersion(a), pb = splitVersion(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const std::string x = i < pa.size() ? pa[i] : "0";
        const std::string y = i < pb.size() ? pb[i] : "0";
        if (allDigits(x) && allDigits(y)) {
            // Compare as numbers of any length: strip leading zeros, then by length, then text.
            auto strip = [](const std::string& s) {
                const auto p = s.find_first_not_of('0');
                return p == std::string::npos ? std::string("0") : s.substr(p);
            };
            const std::string sx = strip(x), sy = strip(y);
            if (sx.size() != sy.size()) return sx.size() < sy.size() ? -1 : 1;
            if (sx != sy) return sx < sy ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::optional<UpdateItem> newestApplicableItem(const std::vector<UpdateItem>& items, const std::string& current,
                                               const std::string& system) {
    std::optional<UpdateItem> best;
    for (const auto& item : items) {
        if (item.version.empty() || compareVersions(item.version, current) <= 0) continue;
        if (!item.minimumSystemVersion.empty() && compareVersions(system, item.minimumSystemVersion) < 0) continue;
        if (!best || compareVersions(item.version, best->version) > 0) best = item;
    }
    return best;
}

std::string feedRequestURL(const std::string& feedURL, const std::vector<FeedParameter>& parameters) {
    std::string url = feedURL;
    char separator = url.find('?') == std::string::npos ? '?' : '&';
    for (const auto& p : parameters) {
        url += separator + percentEncode(p.key) + "=" + percentEncode(p.value);
        separator = '&';
    }
    return url;
}

std::string refuseAddress(const std::string& url, bool allowInsecureLoopback) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.host().isEmpty()) return "not a valid address: " + url;
    if (u.scheme() == QLatin1String("https")) return {};
    if (u.scheme() == QLatin1String("http")) {
        if (allowInsecureLoopback && isLoopbackHost(u.host().toStdString())) return {};
        return "plain http is refused (only https is used for updates): " + url;
    }
    return "only https addresses are used for updates: " + url;
}

bool verifyEd25519(const std::string& data, const std::string& signatureBase64, const std::string& publicKeyBase64) {
    const auto key = decodeBase64(publicKeyBase64);
    const auto signature = decodeBase64(signatureBase64);
    if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key->data()), key->size());
    if (!pkey) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

std::string systemVersionFromOsRelease(const std::filesystem::path& osRelease) {
    std::ifstream in(osRelease);
    std::string line, id;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        id = line.substr(11);
        id.erase(std::remove(id.begin(), id.end(), '"'), id.end());
        id.erase(std::remove(id.begin(), id.end(), '\''), id.end());
    }
    auto parts = splitVersion(id.empty() ? "0" : id);
    std::vector<std::string> numbers;
    for (auto& p : parts) numbers.push_back(allDigits(p) ? p : "0");
    while (numbers.size() < 3) numbers.push_back("0");
    return numbers[0] + "." + numbers[1] + "." + numbers[2];
}

Updater::Updater(std::shared_ptr<HttpClient> http) : http_(http ? std::move(http) : makeCurlHttpClient()) {}

void Updater::check(const UpdaterConfiguration& configuration, const std::vector<FeedParameter>& parameters,
                    std::function<void(const CheckResult&)> completion) {
    auto fail = [&](const std::string& error) {
        if (completion) completion(CheckResult{std::nullopt, error});
    };
    if (configuration.feedURL.empty()) return fail("no update feed is configured");
    if (auto refused = refuseAddress(configuration.feedURL, configuration.allowInsecureLoopback); !refused.empty()) {
        return fail(refused);
    }
    HttpRequest request;
    request.url = feedRequestURL(configuration.feedURL, parameters);
    request.timeoutSeconds = configuration.timeoutSeconds;
    request.maxBodyBytes = kMaxFeedBytes;
    http_->send(request, [configuration, completion](const HttpResponse& response) {
        CheckResult result;
        if (!response.statusCode) {
            result.error = "the feed could not be fetched: " + response.error;
        } else if (*response.statusCode >= 300 && *response.statusCode < 400) {
            result.error = "the feed answered with a redirect (" + std::to_string(*response.statusCode) +
                           "), which is not followed";
        } else if (*response.statusCode != 200) {
            result.error = "the feed answered with status " + std::to_string(*response.statusCode);
        } else {
            try {
                result.item = newestApplicableItem(parseUpdateFeed(response.body), configuration.currentVersion,
                                                   configuration.systemVersion);
            } catch (const std::exception& e) {
                result.error = e.what();
            }
        }
        if (completion) completion(result);
    });
}

void Updater::download(const UpdaterConfiguration& configuration, const UpdateItem& item,
                       const std::filesystem::path& folder, std::function<void(const DownloadResult&)> completion) {
    auto fail = [&](const std::string& error) {
        if (completion) completion(DownloadResult{std::nullopt, error});
    };
    if (configuration.publicKeyBase64.empty()) return fail("no update signing key is configured");
    if (item.length == 0 || item.signature.empty()) return fail("the update has no length or no signature");
    if (auto refused = refuseAddress(item.url, configuration.allowInsecureLoopback); !refused.empty()) {
        return fail(refused);
    }
    // The file's own name from the address; nothing that could leave the folder.
    std::string name = QUrl(QString::fromStdString(item.url)).fileName().toStdString();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) name = "update.download";
    const auto path = folder / name;
    HttpRequest request;
    request.url = item.url;
    request.timeoutSeconds = std::max(configuration.timeoutSeconds, 120.0);
    request.maxBodyBytes = item.length;
    http_->send(request, [configuration, item, path, completion](const HttpResponse& response) {
        DownloadResult result;
        if (!response.statusCode || *response.statusCode != 200) {
            result.error = response.statusCode ? "the download answered with status " + std::to_string(*response.statusCode)
                                               : "the download failed: " + response.error;
        } else if (response.body.size() != item.length) {
            result.error = "the download has " + std::to_string(response.body.size()) + " bytes, the feed says " +
                           std::to_string(item.length);
        } else if (!verifyEd25519(response.body, item.signature, configuration.publicKeyBase64)) {
            result.error = "the download's signature does not match";
        } else {
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(response.body.data(), static_cast<std::streamsize>(response.body.size()));
            out.close();
            if (!out) {
                result.error = "the download could not be written to " + path.string();
            } else {
                result.path = path;
            }
        }
        if (!result.path) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);  // nothing unverified stays behind
        }
        if (completion) completion(result);
    });
}

}  // namespace qtr::platform
