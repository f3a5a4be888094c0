// Run-once guard: a block runs once per token for the life of the process.
//
//   qtr::once("window-" + uuid, [&] { attach(); });
//   QTR_ONCE([&] { warnAboutWayland(); });        // token = file:function:line
//
// The block runs under one process-wide recursive lock: a concurrent caller with any
// token waits until it ends; a nested call from inside the block proceeds (and, with the
// same token, returns at once). The async form records the token and then awaits the
// block without holding the lock; a concurrent caller with the same token returns at
// once without waiting for it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Task.h"

namespace qtr {

QTR_SHARED2_EXPORT void once(std::string_view token, const std::function<void()>& block);
QTR_SHARED2_EXPORT void once(std::string_view file, std::string_view function, int line, const std::function<void()>& block);
QTR_SHARED2_EXPORT Task<void> onceAsync(std::string token, std::function<Task<void>()> block);
QTR_SHARED2_EXPORT Task<void> onceAsync(std::string_view file, std::string_view function, int line, std::function<Task<void>()> block);

}  // namespace qtr

#define QTR_ONCE(block) ::qtr::once(__FILE__, __func__, __LINE__, (block))
