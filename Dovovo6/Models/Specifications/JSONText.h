// Reading JSON text into the models' ordered JSON values in one pass.
//
// The ordered JSON type keeps an object's members in a vector of (const key, value) pairs.
// Its own parser adds members one by one, and each time that vector grows it copies every
// member already there, whole subtrees included (a pair with a const key cannot be moved):
// a 50 MB presets file was copied over several times while it was read. Here each object's
// members are gathered first and put into place once, moved, so nothing is copied.
//
//   Json value = coding::parseJSONText(bytes);   // throws Json::exception, as Json::parse
//
// The result equals Json::parse(text) in every way: member order, a repeated key keeps its
// first place and its last value, numbers keep their integer, unsigned or float kind, and
// the same texts are refused with the same errors (strict: nothing may follow the value;
// no comments).
#pragma once

#include <string_view>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"

namespace dovovo::coding {

DOVOVO6_EXPORT Json parseJSONText(std::string_view text);

}  // namespace dovovo::coding
