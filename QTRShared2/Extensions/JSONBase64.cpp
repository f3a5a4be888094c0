#include "QTRShared2/Extensions/JSONBase64.h"

#include <cxxabi.h>

#include <QByteArray>

#include <cstdlib>

namespace qtr {

std::string base64Encode(std::string_view bytes) {
    const QByteArray encoded =
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64(QByteArray::Base64Encoding);
    return encoded.toStdString();
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Length and padding are checked here; Qt's strict mode rejects foreign characters.
    if (text.size() % 4 != 0) return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                                       QByteArray::Base64Encoding |
                                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return result.decoded.toStdString();
}

std::string detail::unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    if (auto angle = name.find('<'); angle != std::string::npos) name.resize(angle);
    if (auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

void detail::logDecodeFailure(std::string_view typeName, std::string_view from, std::string_view input) {
    QTR_LOG_ERROR(Shared2::app(), "Could not decode {} from {}: {}", typeName, from, input);
}

}  // namespace qtr
