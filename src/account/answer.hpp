#pragma once

#include <expected>
#include <type_traits>

#include "account/error.hpp"
#include "shared/json_write.hpp"
#include "shell/app.hpp"

namespace brask::account {

// A result of the component as a command's answer: null for nothing, the value's JSON form, or
// the error record.
template <class T>
shell::Answer answer(std::expected<T, AccountError> result) {
  if (!result) return std::unexpected(result.error().to_record());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return shared::to_json(*result);
  }
}

}  // namespace brask::account
