#include "Dovovo6/Models/Specifications/JSONText.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dovovo::coding {

namespace {

// Builds the value from the parser's events; containers are kept open on a stack of their
// own (the parser itself does not recurse either).
class Builder {
public:
    using Member = std::pair<std::string, Json>;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(Json(value)); }
    bool string(Json::string_t& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        open_.push_back(Open{true, {}, {}, {}});
        return true;
    }
    bool key(Json::string_t& key) {
        open_.back().key = std::move(key);
        return true;
    }
    bool end_object() {
        Open done = std::move(open_.back());
        open_.pop_back();
        return put(object(std::move(done.members)));
    }
    bool start_array(std::size_t) {
        open_.push_back(Open{false, {}, {}, {}});
        return true;
    }
    bool end_array() {
        Open done = std::move(open_.back());
        open_.pop_back();
        Json array(Json::value_t::array);
        array.get_ref<Json::array_t&>() = std::move(done.items);
        return put(std::move(array));
    }

    [[noreturn]] bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        // The same error, of the same type, as the DOM parser throws.
        switch (error.id / 100) {
            case 1: throw *static_cast<const Json::parse_error*>(&error);
            case 4: throw *static_cast<const Json::out_of_range*>(&error);
            default: throw error;
        }
    }

    Json take() { return std::move(root_); }

private:
    struct Open {
        bool isObject;
        std::vector<Member> members;
        std::vector<Json> items;
        std::string key;
    };

    bool put(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
        } else if (auto& top = open_.back(); top.isObject) {
            top.members.emplace_back(std::move(top.key), std::move(value));
        } else {
            top.items.push_back(std::move(value));
        }
        return true;
    }

    // The members in their order; a repeated key keeps its first place and takes the last
    // value, as the DOM parser's assignment by key does.
    static Json object(std::vector<Member>&& members) {
        Json value(Json::value_t::object);
        auto& map = value.get_ref<Json::object_t&>();
        using Container = Json::object_t::Container;
        auto& entries = static_cast<Container&>(map);
        entries.reserve(members.size());
        constexpr std::size_t kIndexFrom = 16;  // below this a look along the members is quicker
        std::unordered_map<std::string_view, std::size_t> index;
        for (auto& [key, member] : members) {
            std::size_t found = entries.size();
            if (members.size() < kIndexFrom) {
                for (std::size_t i = 0; i < entries.size(); ++i)
                    if (entries[i].first == key) found = i;
            } else if (auto it = index.find(key); it != index.end()) {
                found = it->second;
            }
            if (found < entries.size()) {
                entries[found].second = std::move(member);
                continue;
            }
            entries.emplace_back(std::move(key), std::move(member));  // no reallocation: reserved
            if (members.size() >= kIndexFrom) index.emplace(entries.back().first, entries.size() - 1);
        }
        return value;
    }

    std::vector<Open> open_;
    Json root_;
};

}  // namespace

Json parseJSONText(std::string_view text) {
    Builder builder;
    Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    return builder.take();
}

}  // namespace dovovo::coding
