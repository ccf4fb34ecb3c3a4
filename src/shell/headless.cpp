#include "shell/headless.hpp"

#include <condition_variable>
#include <mutex>
#include <string>

#include "log/stdout.hpp"
#include "shell/protocol.hpp"

namespace brask::shell {
namespace {

// Texts from files and programs need not be UTF-8; they go out with U+FFFD rather than end the
// process with the JSON writer's exception.
void write_json_line(const Json& line) {
  log::write_stdout_line(line.dump(-1, ' ', false, Json::error_handler_t::replace));
}

class HeadlessOutlet : public Outlet {
 public:
  void channel_message(std::uint64_t channel, const Json& message) override {
    Json line = Json::object();
    line["channel"] = channel;
    line["message"] = message;
    write_json_line(line);
  }
  void event(std::string_view name, const Json& payload) override {
    // Log records already reach standard output as log lines.
    if (name == "log://log") return;
    Json line = Json::object();
    line["event"] = std::string(name);
    line["payload"] = payload;
    write_json_line(line);
  }
};

// Counts the calls that have not answered yet, so the end of input can wait for them.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  size_t count_ = 0;
};

void write_answer(const Json& id, const Answer& answer) {
  write_json_line(answer_message(id, answer));
}

}  // namespace

int run_headless(App& app, std::istream& input, const std::function<void()>& on_ready) {
  auto outlet = std::make_shared<HeadlessOutlet>();
  app.attach_outlet(outlet);
  if (on_ready) on_ready();
  auto pending = std::make_shared<Pending>();
  std::string line;
  while (std::getline(input, line)) {
    if (line.empty() || line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = parse_request(line);
    if (!request) {
      write_answer(request.error(), std::unexpected(Json(kInvalidRequest)));
      continue;
    }
    Json id = request->id;
    pending->add();
    Call call;
    call.command = std::move(request->command);
    call.args = std::move(request->args);
    call.outlet = outlet;
    call.respond = [id, pending](Answer answer) {
      write_answer(id, answer);
      pending->done();
    };
    app.handle(std::move(call));
  }
  pending->wait();
  app.run_event(RunEvent::ExitRequested);
  app.run_event(RunEvent::Exit);
  app.detach_outlet(outlet);
  return 0;
}

}  // namespace brask::shell
