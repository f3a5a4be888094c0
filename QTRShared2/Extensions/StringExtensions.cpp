#include "QTRShared2/Extensions/StringExtensions.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include <QFontMetricsF>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUuid>

#include "QTRShared2/Extensions/Error.h"
#include "platform/desktop/XdgDirs.h"

namespace qtr {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

struct NameParts {
    std::string base;
    std::string extension;
};

// By path rules: "Clip.mov" → ("Clip", "mov"); "a.tar.gz" → ("a.tar", "gz"); ".hidden" has no extension.
NameParts splitName(const std::string& name) {
    const std::filesystem::path path(name);
    std::string extension = path.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    if (extension.empty()) return {name, ""};
    return {name.substr(0, name.size() - extension.size() - 1), extension};
}

// The first user-perceived character of the text.
QString firstCharacter(const QString& text) {
    if (text.isEmpty()) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

std::string numberedName(const std::string& base, std::int64_t number, const std::string& extension) {
    std::string name = base + " " + std::to_string(number);
    if (!extension.empty()) name += "." + extension;
    return name;
}

}  // namespace

std::optional<std::int64_t> nextHighestNumberFor(const std::string& filename, const std::vector<std::string>& content) {
    if (content.empty()) return std::nullopt;
    const NameParts parts = splitName(filename);
    // Escaped, so that names such as "Demo (final)" or "C++ talk" match themselves, and with a
    // literal dot before the extension.
    const QRegularExpression pattern(QRegularExpression::escape(q(parts.base)) + QStringLiteral("[\\s ]*(\\d*)\\.") +
                                         QRegularExpression::escape(q(parts.extension)),
                                     QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid()) return std::nullopt;

    std::int64_t highest = 0;
    for (const auto& name : content) {
        const auto match = pattern.match(q(name));
        if (!match.hasMatch()) continue;
        const QString digits = match.captured(1);
        if (digits.isEmpty()) {
            highest = std::max<std::int64_t>(highest, 1);
            continue;
        }
        bool ok = false;
        const qlonglong value = digits.toLongLong(&ok);
        if (ok) highest = std::max<std::int64_t>(highest, value);
    }
    if (highest <= 0) return std::nullopt;
    if (highest == std::numeric_limits<std::int64_t>::max()) return highest;  // no next number; the caller steps aside
    return highest + 1;
}

std::string uniquelyNumbered(const std::string& folderPath, const std::string& nameWithExtension) {
    // The name becomes one component of a path in the recording folder; anything that would
    // leave that folder is refused (the callers then fall back to their default name).
    if (nameWithExtension.empty() || nameWithExtension == "." || nameWithExtension == ".." ||
        nameWithExtension.find('/') != std::string::npos || nameWithExtension.find('\0') != std::string::npos)
        throw Error::error("Not a usable file name: \"" + nameWithExtension + "\"");

    const std::string unnumbered = folderPath + "/" + nameWithExtension;
    const std::filesystem::path folder(expandingTildeInPath(folderPath));
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return unnumbered;

    std::vector<std::string> entries;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) throw Error::error("Cannot read the folder \"" + folderPath + "\": " + ec.message());
    for (const auto& entry : it) entries.push_back(entry.path().filename().string());

    NameParts parts = splitName(nameWithExtension);
    parts.base = q(parts.base).trimmed().toStdString();
    parts.extension = q(parts.extension).trimmed().toStdString();

    auto taken = [&](const std::string& name) {
        std::error_code existsError;
        const bool exists = std::filesystem::exists(folder / name, existsError);
        if (existsError) throw Error::error("Cannot check \"" + name + "\" in \"" + folderPath + "\": " + existsError.message());
        return exists;
    };

    std::optional<std::int64_t> number = nextHighestNumberFor(nameWithExtension, entries);
    if (!number) {
        if (!taken(nameWithExtension)) return unnumbered;
        number = 2;  // the name is there under a form the pattern does not see (no extension, say)
    }
    // The highest number seen is no promise that the next one is free (another case, a folder
    // of that name); step on until it is.
    for (std::int64_t n = *number; n < std::numeric_limits<std::int64_t>::max(); ++n) {
        const std::string candidate = numberedName(parts.base, n, parts.extension);
        if (!taken(candidate)) return folderPath + "/" + candidate;
    }
    // Numbers exhausted: a unique suffix instead.
    for (;;) {
        const std::string suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        std::string candidate = parts.base + " " + suffix;
        if (!parts.extension.empty()) candidate += "." + parts.extension;
        if (!taken(candidate)) return folderPath + "/" + candidate;
    }
}

std::string removeNonAlphaNumerics(const std::string& text) {
    const QString source = q(text);
    QStringList words;
    QString current;
    for (const QChar* it = source.constBegin(); it != source.constEnd(); ++it) {
        char32_t code = it->unicode();
        int units = 1;
        if (it->isHighSurrogate() && it + 1 != source.constEnd() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            units = 2;
        }
        const bool keep = QChar::isLetterOrNumber(code) || QChar::isMark(code);
        if (keep) {
            current.append(QString(it, units));
        } else if (!current.trimmed().isEmpty()) {
            words.append(current.trimmed());
            current.clear();
        } else {
            current.clear();
        }
        it += units - 1;
    }
    if (!current.trimmed().isEmpty()) words.append(current.trimmed());
    return words.join(QLatin1Char(' ')).toStdString();
}

bool matchesWordsOf(const std::string& text, const std::string& other, int mustMatch, StringCompareOptions options) {
    const QStringList mine = q(removeNonAlphaNumerics(text)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList theirs = q(removeNonAlphaNumerics(other)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (mustMatch <= 0 || mine.size() < mustMatch || theirs.size() < mustMatch) return false;
    const Qt::CaseSensitivity sensitivity =
        options == StringCompareOptions::caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < mustMatch; ++i)
        if (QString::compare(mine[i], theirs[i], sensitivity) != 0) return false;
    return true;
}

std::string initials(const std::string& text) {
    const QStringList pieces = q(text).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return {};
    QString result;
    for (const QString& piece : pieces) result = firstCharacter(result) + firstCharacter(piece);
    return result.toStdString();
}

double widthOfString(const std::string& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(q(text));
}

std::string optionalText(const std::string& label, const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    return "[" + label + ": " + *text + "]";
}

std::string expandingTildeInPath(const std::string& path) {
    // The home every folder of the recorder's is found under (without HOME, the account's).
    if (path == "~") return platform::XdgDirs::home().string();
    if (path.rfind("~/", 0) == 0) return platform::XdgDirs::home().string() + path.substr(1);
    return path;
}

std::string osTypeToString(std::uint32_t value) { return std::to_string(value); }

}  // namespace qtr
