// The texts the store inspector leaves out of its action log. An action text is excluded when,
// ignoring case, it contains the text of any exclusion. The list is kept in the user defaults
// under "exclusions" (data: the JSON list of {"id", "text", "mode"}), read once when a list is
// made and rewritten whole after every change. Main thread.
//
//   ExclusionList exclusions;                 // loaded from the standard user defaults
//   exclusions.add("lastSeenFrameSize");
//   if (!exclusions.isExcluded(entry.action)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>
#include <nlohmann/json.hpp>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

struct DOVOVO6_EXPORT Exclusion {
    // `always`, or `ifMoreThan` a count (kept in the stored form; no decision reads it).
    struct Mode {
        std::optional<std::int64_t> ifMoreThan;
        static Mode always() { return {}; }
        friend bool operator==(const Mode&, const Mode&) = default;
    };

    QUuid id;
    std::string text;
    Mode mode;
    friend bool operator==(const Exclusion&, const Exclusion&) = default;

    nlohmann::json toJSON() const;
    // Throws std::invalid_argument for a missing key, a wrong type or a mode that does not
    // hold exactly one known key ("Invalid number of keys found, expected one.").
    static Exclusion fromJSON(const nlohmann::json& json);
};

class DOVOVO6_EXPORT ExclusionList {
public:
    static constexpr const char* defaultsKey = "exclusions";

    // Loaded from `defaults` (the standard ones when none): absent or undecodable data gives
    // an empty list and leaves the stored value as it is.
    explicit ExclusionList(qtr::UserDefaults* defaults = nullptr);

    const std::vector<Exclusion>& exclusions() const { return exclusions_; }
    // Every change of the list, with the new list.
    qtr::rx::Publisher<std::vector<Exclusion>> changes() const { return changed_.publisher(); }

    // Each adds only when no exclusion has an equal text (case counts); empty texts are not added.
    void add(const Exclusion& exclusion);
    void add(const std::string& text);
    // Removes the first equal exclusion; nothing (and no save) when there is none.
    void remove(const Exclusion& exclusion);
    bool isExcluded(const std::string& actionText) const;
    void save();

private:
    void changed();

    qtr::UserDefaults& defaults_;
    std::vector<Exclusion> exclusions_;
    qtr::rx::PassthroughSubject<std::vector<Exclusion>> changed_;
};

}  // namespace dovovo
