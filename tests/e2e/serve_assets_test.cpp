// The real program's loopback transport as anything holding the asset key reaches it: that key
// alone is in every picture's address, so it opens what the page shows and nothing the launcher
// keeps for itself.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <filesystem>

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

TEST(ServeAssets, TheAssetKeyOpensWhatThePageShowsAndNoneOfTheLaunchersOwnFiles) {
  testing::TempDir dir;
  auto root = dir / "home" / ".brask";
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
  testing::ChildProcess launcher({testing::launcher_binary(), "--serve"},
                                 testing::launcher_env(dir.path()));
  auto address = launcher.wait_for_line(
      [](const std::string& line) { return line.starts_with("http://"); }, 60s);
  ASSERT_TRUE(address) << launcher.err();
  auto port_at = address->find(':', 7) + 1;
  int port = std::stoi(address->substr(port_at));
  std::string key = address->substr(address->find("asset=") + 6);
  key = key.substr(0, key.find('&'));
  ASSERT_FALSE(key.empty()) << *address;
  ASSERT_TRUE(fs::exists(root / "logs" / "brask-launcher.log"));

  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  for (const auto& f : files) {
    auto res = client.Get(asset_target(f.path, key));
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
  EXPECT_EQ(client.Get(asset_target("/etc/passwd", key))->status, 403);
  launcher.signal(SIGTERM);
  launcher.wait();
}

}  // namespace
}  // namespace brask
