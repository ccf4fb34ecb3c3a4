// The real program's loopback transport as anything holding the asset key reaches it: that key
// alone is in every picture's address, so it opens what the page shows and nothing the launcher
// keeps for itself.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/picture_bytes.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace brask {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// As the page's convertFileSrc writes a path: every byte but letters and digits encoded.
std::string asset_target(const fs::path& path, const std::string& key) {
  std::string out = "/asset/";
  for (unsigned char c : path.string()) {
    out += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return out + "?asset=" + key;
}

// The real program serving a data folder below a temporary home: the asset key from the address
// it prints, and a client of its port.
class ServeAssets : public ::testing::Test {
 protected:
  fs::path root() const { return dir_ / "home" / ".brask"; }

  void start() {
    launcher_.emplace(std::vector<std::string>{testing::launcher_binary(), "--serve"},
                      testing::launcher_env(dir_.path()));
    auto address = launcher_->wait_for_line(
        [](const std::string& line) { return line.starts_with("http://"); }, 60s);
    ASSERT_TRUE(address) << launcher_->err();
    auto port_at = address->find(':', 7) + 1;
    client_.emplace("127.0.0.1", std::stoi(address->substr(port_at)));
    client_->set_read_timeout(10, 0);
    key_ = address->substr(address->find("asset=") + 6);
    key_ = key_.substr(0, key_.find('&'));
    ASSERT_FALSE(key_.empty()) << *address;
    ASSERT_TRUE(fs::exists(root() / "logs" / "brask-launcher.log"));
  }
  httplib::Result get(const fs::path& path) { return client_->Get(asset_target(path, key_)); }
  void TearDown() override {
    if (!launcher_) return;
    launcher_->signal(SIGTERM);
    launcher_->wait();
  }

  testing::TempDir dir_;
  std::optional<testing::ChildProcess> launcher_;
  std::optional<httplib::Client> client_;
  std::string key_;
};

TEST_F(ServeAssets, TheAssetKeyOpensWhatThePageShowsAndNoneOfTheLaunchersOwnFiles) {
  auto root = this->root();
  auto instance = root / "instances" / "a";
  const std::string screenshot = testing::png_bytes(2, 2, "shot");
  const std::string picture = testing::png_bytes(3, 3, "background");
  struct File {
    fs::path path;
    std::string bytes;
    bool served;
  } files[] = {
      {instance / "screenshots" / "2024-01-01_10.00.00.png", screenshot, true},
      {instance / "background", picture, true},  // no extension: told by its first bytes
      {root / "background_image", picture, true},
      {root / "music" / "track.ogg", "OggS track", true},
      {instance / "saves" / "World" / "icon.PNG", picture, true},
      {root / "protect.key", std::string(32, '\x07'), false},
      {root / "accounts" / "microsoft.json", "[]", false},
      {root / "accounts" / "offline.json", "[]", false},
      {root / "accounts" / "yggdrasil-accounts.json", "[]", false},
      {root / "accounts" / "skin.png", picture, false},  // a picture, but among the accounts
      {root / "config.toml", "# the settings\n", false},
      {root / "logs" / "brask-launcher.log", "", false},  // written by the start itself
      {root / "logs" / "old.png", picture, false},
      {root / "config.toml.lock", "", false},
      {root / "background_image.tmp-0a1b2c3d", picture, false},
      {root / "statistics.json.corrupt-1700000000", picture, false},
      {root / "favorites.json", "[]", false},
      {instance / "instance.toml", "name = \"a\"\n", false},
      {instance / "logs" / "latest.log", "Setting user: Steve\n", false},
      {instance / "options.txt", "lang:en_us\n", false},
  };
  for (const auto& f : files) {
    if (!f.bytes.empty()) testing::write_text(f.path, f.bytes);
  }
  start();
  for (const auto& f : files) {
    auto res = get(f.path);
    ASSERT_TRUE(res) << f.path;
    if (f.served) {
      EXPECT_EQ(res->status, 200) << f.path;
      EXPECT_EQ(res->body, f.bytes) << f.path;
      // The address holds the key: no cache keeps it with the file.
      EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << f.path;
    } else {
      // Refused as a file outside is, so the answer tells nothing of what lies there.
      EXPECT_EQ(res->status, 403) << f.path;
    }
  }
  EXPECT_EQ(get("/etc/passwd")->status, 403);
}

// A player's music folder and a screenshots folder linked in from elsewhere are served; a link
// named like a picture or a sound that leads to one of the launcher's own files is refused,
// wherever the link lies, and so is a second name of one.
TEST_F(ServeAssets, LinksAreServedByWhatTheyLeadTo) {
  auto root = this->root();
  auto instance = root / "instances" / "a";
  auto music = dir_ / "home" / "Music";
  auto pictures = dir_ / "home" / "Pictures";
  const std::string shot = testing::png_bytes(2, 2, "linked shot");
  testing::write_text(music / "song.ogg", "OggS linked song");
  testing::write_text(pictures / "shot.png", shot);
  fs::create_directories(instance);
  fs::create_directory_symlink(music, root / "music");
  fs::create_directory_symlink(pictures, instance / "screenshots");
  // The launcher's own files as they would be, the lock and the set-aside store pictures by
  // their bytes; the log is written by the start itself.
  const std::string picture = testing::png_bytes(1, 1, "secret");
  const std::pair<fs::path, std::string> secrets[] = {
      {root / "protect.key", std::string(32, '\x07')},
      {root / "accounts" / "microsoft.json", "[]"},
      {root / "accounts" / "offline.json", "[]"},
      {root / "accounts" / "yggdrasil-accounts.json", "[]"},
      {root / "config.toml", "# the settings\n"},
      {root / "config.toml.lock", picture},
      {root / "favorites.json", "[]"},
      {root / "statistics.json.corrupt-1700000000", picture},
      {root / "logs" / "brask-launcher.log", ""},
      {instance / "instance.toml", "name = \"a\"\n"},
      {instance / ".cache" / "brask-launch.sh", "#!/bin/sh\n--accessToken token\n"},
      {instance / "logs" / "latest.log", "Setting user: Steve\n"},
  };
  std::vector<fs::path> links;
  for (size_t i = 0; i < std::size(secrets); ++i) {
    const auto& [secret, bytes] = secrets[i];
    if (!bytes.empty()) testing::write_text(secret, bytes);
    // Beside the instance's pictures and in the linked music folder, named as what is shown.
    for (const auto& folder : {instance, root / "music"}) {
      links.push_back(folder / fmt::format("secret-{}.{}", i, i % 2 ? "ogg" : "png"));
      fs::create_symlink(secret, links.back());
    }
  }
  start();

  for (const auto& [path, bytes] :
       {std::pair{root / "music" / "song.ogg", std::string("OggS linked song")},
        std::pair{instance / "screenshots" / "shot.png", shot}}) {
    auto res = get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->body, bytes) << path;
  }
  for (const auto& link : links) {
    auto res = get(link);
    ASSERT_TRUE(res) << link;
    EXPECT_EQ(res->status, 403) << link << " -> " << fs::read_symlink(link);
  }

  // Second names (hard links) in the music and screenshots folders: of a picture or a sound they
  // are served, of the launcher's own files not, whatever they are called; the log is the one
  // the start wrote.
  std::vector<std::pair<fs::path, bool>> second_names;
  auto add_second_name = [&](const fs::path& file, const fs::path& name, bool served) {
    fs::create_hard_link(file, name);
    second_names.emplace_back(name, served);
  };
  for (size_t i = 0; i < std::size(secrets); ++i) {
    const auto& [secret, bytes] = secrets[i];
    if (bytes == picture) continue;  // a picture by its bytes, served as one
    add_second_name(secret, root / "music" / fmt::format("second-{}.ogg", i), false);
    add_second_name(secret, instance / "screenshots" / fmt::format("second-{}.png", i), false);
  }
  testing::write_text(dir_ / "home" / "elsewhere.png", shot);
  add_second_name(dir_ / "home" / "elsewhere.png", instance / "screenshots" / "second.png", true);
  add_second_name(music / "song.ogg", root / "music" / "second.ogg", true);
  for (const auto& [name, served] : second_names) {
    auto res = get(name);
    ASSERT_TRUE(res) << name;
    EXPECT_EQ(res->status, served ? 200 : 403) << name;
  }
}

}  // namespace
}  // namespace brask
