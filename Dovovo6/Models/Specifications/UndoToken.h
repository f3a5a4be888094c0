// The serialisable snapshot that opens an undoable edit: the application state in its own
// coded form and a free payload text. Coded as {"state": {...}, "userPayload": "..."}; the
// state is kept as its coded form here, which is all a deferred layer operation carries.
#pragma once

#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"

namespace dovovo {

struct DOVOVO6_EXPORT UndoToken {
    Json state = Json::object();
    std::string userPayload;

    friend bool operator==(const UndoToken&, const UndoToken&) = default;

    Json toJSON() const {
        Json o = Json::object();
        o["state"] = state;
        o["userPayload"] = userPayload;
        return o;
    }
    // Both members required.
    static UndoToken fromJSON(const Json& value) {
        coding::requireObject(value, "UndoToken");
        UndoToken t;
        t.state = coding::required(value, "state");
        t.userPayload = coding::readString(value, "userPayload");
        return t;
    }
};

}  // namespace dovovo
