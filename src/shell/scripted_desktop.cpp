/*
 * Answers desktop requests from a queue that a test fills, and records each request in a shared
 * CallLog. The two dialog methods log the request with its options, then take the oldest queued
 * answer through next_answer under mutex_, falling back to null or false when none is queued.
 * Clipboard writes are logged and report success, and posted jobs run on the calling thread.
 */
#include "shell/scripted_desktop.hpp"

namespace brask::shell {
namespace {

Json options_json(const DialogOptions& options) {
  Json filters = Json::array();
  for (const auto& filter : options.filters) {
    filters.push_back(Json{{"name", filter.name}, {"extensions", filter.extensions}});
  }
  // A missing title or default path becomes JSON null rather than being left out.
  return Json{{"title", options.title ? Json(*options.title) : Json()},
              {"filters", std::move(filters)},
              {"multiple", options.multiple},
              {"directory", options.directory},
              {"defaultPath", options.default_path ? Json(*options.default_path) : Json()}};
}

}  // namespace

void ScriptedDesktop::queue_answer(Json answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::optional<Json> ScriptedDesktop::next_answer() {
  std::lock_guard lock(mutex_);
  // An empty queue gives nullopt, which each dialog replaces with its cancel value.
  if (answers_.empty()) return std::nullopt;
  Json answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<Json> ScriptedDesktop::file_dialog(const DialogOptions& options, bool saving) {
  log_->add(Json{{"dialog", saving ? "save" : "open"}, {"options", options_json(options)}});
  return next_answer().value_or(Json());
}

std::optional<Json> ScriptedDesktop::message_dialog(const MessageRequest& request) {
  log_->add(Json{{"dialog", "message"},
                 {"message", request.message},
                 {"title", request.title ? Json(*request.title) : Json()},
                 {"kind", request.kind}});
  return next_answer().value_or(Json(false));
}

bool ScriptedDesktop::write_clipboard(const std::string& text) {
  log_->add(Json{{"clipboard", text}});
  return true;
}

void ScriptedDesktop::post(std::function<void()> job) { job(); }

}  // namespace brask::shell
