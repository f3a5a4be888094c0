#include "platform/update/Updater.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <QByteArray>
#include <QUrl>
#include <QXmlStreamReader>

#include "QTRShared2/Extensions/StringExtensions.h"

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

std::string errnoText(int error) { return std::strerror(error); }

// A new, hidden file of our own in `folder`; the descriptor and its path, or the errno. Its
// name holds no other name, so that it never makes the download's name look taken.
std::pair<int, std::filesystem::path> createOwnFile(const std::filesystem::path& folder) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const unsigned salt = std::random_device{}();
        auto path = folder / (".update-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" +
                              std::to_string(salt) + ".part");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) return {fd, path};
        if (errno != EEXIST) return {-errno, {}};
    }
    return {-EEXIST, {}};
}

// Gives `from` the name `to` when nothing has that name (a file, a link, a folder); `from`
// is then gone. 0 or the errno (EEXIST when the name is taken).
int renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    if (error != EINVAL && error != ENOSYS && error != ENOTSUP) return error;
    // A file system that cannot rename that way: a second name, which fails when taken.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

// Writes `data` to `fd` and closes it; empty or why not.
std::string writeAndClose(int fd, const std::string& data) {
    std::string error;
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = errnoText(n < 0 ? errno : EIO);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error.empty() && ::fsync(fd) != 0 && errno != EINVAL) error = errnoText(errno);
    if (::close(fd) != 0 && error.empty()) error = errnoText(errno);
    return error;
}

std::optional<std::string> readWhole(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data;
    data.resize(limit + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    if (in.bad()) return std::nullopt;
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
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
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        name = "update.download";
    HttpRequest request;
    request.url = item.url;
    request.timeoutSeconds = std::max(configuration.timeoutSeconds, 120.0);
    request.maxBodyBytes = item.length;
    http_->send(request, [configuration, item, folder, name, completion](const HttpResponse& response) {
        DownloadResult result;
        auto verify = [&](const std::string& data) -> std::string {
            if (data.size() != item.length)
                return "the download has " + std::to_string(data.size()) + " bytes, the feed says " +
                       std::to_string(item.length);
            if (!verifyEd25519(data, item.signature, configuration.publicKeyBase64))
                return "the download's signature does not match";
            return {};
        };
        if (!response.statusCode || *response.statusCode != 200) {
            result.error = response.statusCode ? "the download answered with status " + std::to_string(*response.statusCode)
                                               : "the download failed: " + response.error;
        } else if (auto refused = verify(response.body); !refused.empty()) {
            result.error = refused;
        } else {
            result = store(response.body, folder, name, verify);
        }
        if (completion) completion(result);
    });
}

// The verified bytes go to a file of our own first, are checked again as they lie on disk
// and only then take a free name in the folder: a file already there under the download's
// name is never replaced, and nothing unverified or half-written keeps a name.
Updater::DownloadResult Updater::store(const std::string& data, const std::filesystem::path& folder,
                                       const std::string& name,
                                       const std::function<std::string(const std::string&)>& verify) {
    DownloadResult result;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto [fd, temporary] = createOwnFile(folder);
    if (fd < 0) {
        result.error = "the download could not be written to " + folder.string() + ": " + errnoText(-fd);
        return result;
    }
    auto abandon = [&, temporary = temporary](std::string why) {
        ::unlink(temporary.c_str());
        result.error = std::move(why);
        return result;
    };
    if (auto error = writeAndClose(fd, data); !error.empty())
        return abandon("the download could not be written to " + folder.string() + ": " + error);
    const auto written = readWhole(temporary, data.size());
    if (!written) return abandon("the download could not be read back from " + folder.string());
    if (auto refused = verify(*written); !refused.empty()) return abandon("as written to disk, " + refused);
    std::filesystem::path previous;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::filesystem::path target;
        try {
            target = uniquelyNumbered(folder.string(), name);
        } catch (const std::exception& e) {
            return abandon(std::string("the download could not be named: ") + e.what());
        }
        // A name that looked free but is not (a dangling link): a name no one has.
        if (target == previous)
            target = folder / (name + "." + std::to_string(std::random_device{}()) + ".download");
        const int error = renameWithoutReplacing(temporary, target);
        if (error == 0) {
            result.path = target;
            return result;
        }
        if (error != EEXIST) return abandon("the download could not be named " + target.string() + ": " + errnoText(error));
        previous = target;
    }
    return abandon("no free name for the download in " + folder.string());
}

}  // namespace qtr::platform
