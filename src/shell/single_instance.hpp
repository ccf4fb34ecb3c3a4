#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brask::shell {

// What a second start hands to the running launcher.
struct Handover {
  std::vector<std::string> argv;  // program path first
  std::string cwd;
};

// The folder of the single-instance socket: `runtime_dir` ($XDG_RUNTIME_DIR) when it is a
// private folder of this user, else "<identifier>-<uid>" below `temp`, created with mode 0700.
// Fails with a text when no private folder can be had (another user owns it, or it is open to
// others).
std::expected<std::filesystem::path, std::string> single_instance_folder(
    const std::string& identifier, const std::optional<std::string>& runtime_dir,
    const std::filesystem::path& temp);

// One launcher per user: the first start holds a lock on "<identifier>.lock" and listens on the
// Unix socket "<identifier>.sock" in the folder; a later start finds the lock taken, hands its
// command line and working folder over the socket and ends. Both sides check that the peer runs
// as the same user.
class SingleInstance {
 public:
  enum class Outcome { claimed, handed_over };
  struct Claim {
    Outcome outcome;
    std::shared_ptr<SingleInstance> owner;  // set when claimed
  };

  // Claims the launcher for this process, or hands `mine` to the one that holds it. Fails with
  // a text when neither is possible (the socket cannot be made, or the running launcher does
  // not take the hand-over within `answer_timeout`).
  static std::expected<Claim, std::string> claim(
      const std::filesystem::path& folder, const std::string& identifier, const Handover& mine,
      std::chrono::milliseconds answer_timeout = std::chrono::seconds(15));

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts taking hand-overs; `on_handover` runs on the listening thread, once per second start.
  // Second starts that connect earlier wait in the socket's queue.
  void serve(std::function<void(Handover)> on_handover);

  // Gives up the claim: stops listening, removes the socket, releases the lock.
  void release();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  void accept_loop(std::function<void(Handover)> on_handover);

  int lock_fd_;
  int listen_fd_;
  int wake_fds_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::thread thread_;
};

}  // namespace brask::shell
