#include "QTRShared2/Runtime/Once.h"

#include <mutex>
#include <unordered_set>

namespace qtr {
namespace {

std::recursive_mutex& onceLock() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}
std::unordered_set<std::string>& usedTokens() {
    static auto* tokens = new std::unordered_set<std::string>;
    return *tokens;
}
std::string fileToken(std::string_view file, std::string_view function, int line) {
    std::string token(file);
    token += ':';
    token += function;
    token += ':';
    token += std::to_string(line);
    return token;
}

}  // namespace

void once(std::string_view token, const std::function<void()>& block) {
    std::lock_guard lock(onceLock());
    if (!usedTokens().emplace(token).second) return;
    if (block) block();
}

void once(std::string_view file, std::string_view function, int line, const std::function<void()>& block) {
    once(fileToken(file, function, line), block);
}

Task<void> onceAsync(std::string token, std::function<Task<void>()> block) {
    {
        std::lock_guard lock(onceLock());
        if (!usedTokens().emplace(token).second) co_return;
    }
    if (block) co_await block();
}

Task<void> onceAsync(std::string_view file, std::string_view function, int line, std::function<Task<void>()> block) {
    return onceAsync(fileToken(file, function, line), std::move(block));
}

}  // namespace qtr
