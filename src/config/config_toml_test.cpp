// config.toml: the written layout, what the reader accepts, and the sealed tokens.
#include "config/config_toml.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "account/sample_accounts.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::config {
namespace {

namespace samples = account::samples;

// The stored default file, read from the test data folder named by BRASK_CONFIG_TESTDATA. Writing
// the defaults must reproduce it byte for byte.
std::string golden_default() {
  return testing::read_text(std::filesystem::path(BRASK_CONFIG_TESTDATA) / "default_config.toml");
}

// Sealed values differ on every write; the layout around them does not.
std::string without_seals(const std::string& text) {
  // Each sealed value starts with `protected:v1:` and continues in base64 characters. The pattern
  // is built once, and every match becomes `<sealed>`, so layouts with different seals compare
  // equal.
  static const std::regex kSealed("protected:v1:[A-Za-z0-9+/=]+");
  return std::regex_replace(text, kSealed, "<sealed>");
}

// The text of the `current_account` tables of a written file.
std::string account_entry(const std::string& text) {
  // The entry runs from its header up to the newline before `[appearance]`, which comes next in
  // the written order. Cutting at that newline keeps the last line's own newline and drops the
  // blank line, so each expected entry below ends in a single `\n`. If either header is missing
  // the result is empty, which fails any comparison.
  auto from = text.find("[current_account]");
  auto to = text.find("\n[appearance]");
  if (from == std::string::npos || to == std::string::npos) return "";
  return without_seals(text.substr(from, to - from));
}

// Each test gets its own key folder. `write` and `parse` mark the test failed on error and return
// an empty text or the defaults, so the test can go on.
class ConfigToml : public ::testing::Test {
 protected:
  std::string write(const Config& c) {
    auto text = config_to_toml(c, keys.path());
    EXPECT_TRUE(text) << text.error().message;
    return text ? *text : "";
  }
  Config parse(std::string_view text) {
    auto c = parse_config_toml(text, keys.path());
    EXPECT_TRUE(c) << text << "\n" << (c ? "" : c.error().message);
    return c ? *c : Config{};
  }
  // The defaults with only the account set, so that one entry's layout can be cut out and compared
  // alone.
  Config with_account(account::Account a) {
    Config c = default_config();
    c.current_account = std::move(a);
    return c;
  }

  // The folder that holds the sealing key. Both directions use it, so a file written here opens
  // only with this folder's key.
  testing::TempDir keys;
};

// The defaults write as the stored default file exactly, that file reads back as the defaults, and
// an empty text also reads as the defaults.
TEST_F(ConfigToml, DefaultFileByteForByte) {
  EXPECT_EQ(write(default_config()), golden_default());
  EXPECT_EQ(parse(golden_default()), default_config());
  EXPECT_EQ(parse(""), default_config());
}

// Many values are moved off their defaults, edge values among them: a zero heap, the largest u64
// download speed, an empty launcher name, and JVM arguments that hold both quote kinds, a
// backslash and a newline.
TEST_F(ConfigToml, FullRecordRoundTrip) {
  Config c = default_config();
  c.auto_update = false;
  c.appearance.background_image = "background_image";
  c.appearance.background_darkness = 255;
  c.accessibility.high_contrast_mode = true;
  c.language = "de_de";
  c.update_channel = UpdateChannel::Weekly;
  c.disabled_java_runtime = {R"(C:\Program Files\Java\jdk-17\bin\javaw.exe)",
                             R"(C:\Program Files\Java\jdk-21\bin\javaw.exe)"};
  c.prefer_mojang_java = false;
  c.launch.auto_memory = false;
  c.launch.max_memory = 0;
  c.launch.server = Server{"127.0.0.1", 25565};
  c.launch.gc = GcType::Parallel;
  c.launch.extra_jvm_args = "-Dx=\"quoted\" -Dy='single' \\ end\nsecond line";
  c.launch.launcher_name = "";
  c.download.max_connections = 8;
  c.download.max_download_speed = 18446744073709551615u;
  c.download.mirror.libraries = {"http://127.0.0.1:1/libraries"};
  c.download.use_system_proxy = false;
  c.music.main_volumn = 0;

  // The same record is written once for each account kind. Each text must read back equal, and the
  // layout of plain keys and tables must not depend on the account.
  for (account::Account a :
       {account::Account(samples::microsoft()), account::Account(samples::offline()),
        account::Account(samples::yggdrasil())}) {
    c.current_account = a;
    std::string text = write(c);
    EXPECT_EQ(parse(text), c) << text;
    // Plain keys come before the first table, and `Weekly` is written as `nightly`. Strings that
    // hold backslashes are written in single quotes, and the list is spread one item per line,
    // four spaces in, with a trailing comma.
    EXPECT_NE(text.find("language = \"de_de\"\nupdate_channel = \"nightly\"\n"
                        "disabled_java_runtime = [\n"
                        "    'C:\\Program Files\\Java\\jdk-17\\bin\\javaw.exe',\n"
                        "    'C:\\Program Files\\Java\\jdk-21\\bin\\javaw.exe',\n"
                        "]\nprefer_mojang_java = false\n\n[current_account]\n"),
              std::string::npos)
        << text;
    // `[launch.server]` is a table of its own, followed directly by `[download]`, and
    // 18446744073709551615 is written as a plain integer.
    EXPECT_NE(text.find("\n[launch.server]\nip = \"127.0.0.1\"\nport = 25565\n\n[download]\n"
                        "max_connections = 8\nmax_download_speed = 18446744073709551615\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("background_image = \"background_image\"\nbackground_darkness = 255\n"),
              std::string::npos);
  }

  // A server without port has no port line; no server, no table.
  c.launch.server = Server{"mc.example.org", std::nullopt};
  std::string text = write(c);
  EXPECT_NE(text.find("[launch.server]\nip = \"mc.example.org\"\n\n[download]"), std::string::npos);
  EXPECT_EQ(parse(text).launch.server, c.launch.server);
  // With no server and no account, neither word appears anywhere in the default file.
  EXPECT_EQ(write(default_config()).find("server"), std::string::npos);
  EXPECT_EQ(write(default_config()).find("current_account"), std::string::npos);
}

// Token fields show as `<sealed>` and the other fields as written. Lists of records become arrays
// of tables in list order, and `textureKey` keeps its mixed case.
TEST_F(ConfigToml, AccountEntryLayout) {
  EXPECT_EQ(account_entry(write(with_account(samples::microsoft()))),
            "[current_account]\n"
            "type = \"Microsoft\"\n"
            "\n"
            "[current_account.data]\n"
            "refresh_token = \"<sealed>\"\n"
            "minecraft_access_token = \"<sealed>\"\n"
            "expires_at = 1700000000\n"
            "\n"
            "[current_account.data.profile]\n"
            "profile_name = \"Steve\"\n"
            "uuid = \"069a79f4-44e9-4726-a5be-fca90e38aaf5\"\n"
            "\n"
            "[[current_account.data.profile.skins]]\n"
            "id = \"s1\"\n"
            "state = \"ACTIVE\"\n"
            "textureKey = \"k1\"\n"
            "url = \"http://127.0.0.1/s1.png\"\n"
            "variant = \"CLASSIC\"\n"
            "\n"
            "[[current_account.data.profile.skins]]\n"
            "id = \"s2\"\n"
            "state = \"INACTIVE\"\n"
            "textureKey = \"k2\"\n"
            "url = \"data:image/png;base64,AAAA\"\n"
            "variant = \"SLIM\"\n"
            "\n"
            "[[current_account.data.profile.capes]]\n"
            "alias = \"Migrator\"\n"
            "id = \"c1\"\n"
            "state = \"ACTIVE\"\n"
            "url = \"http://127.0.0.1/c1.png\"\n");

  // An empty list has no table to write, so it becomes an inline `capes = []` among the profile's
  // plain keys, ahead of the skins tables.
  auto no_capes = samples::microsoft();
  no_capes.profile.capes.clear();
  EXPECT_NE(account_entry(write(with_account(no_capes)))
                .find("uuid = \"069a79f4-44e9-4726-a5be-fca90e38aaf5\"\ncapes = []\n\n"
                      "[[current_account.data.profile.skins]]"),
            std::string::npos);
  // With both lists empty, both are written inline, in field order.
  no_capes.profile.skins.clear();
  EXPECT_NE(account_entry(write(with_account(no_capes)))
                .find("uuid = \"069a79f4-44e9-4726-a5be-fca90e38aaf5\"\nskins = []\ncapes = []\n"),
            std::string::npos);

  EXPECT_EQ(account_entry(write(with_account(samples::offline()))),
            "[current_account]\n"
            "type = \"Offline\"\n"
            "\n"
            "[current_account.data]\n"
            "name = \"Steve\"\n"
            "uuid = \"069a79f4-44e9-4726-a5be-fca90e38aaf5\"\n");

  // `textures` is a map keyed by name. Each entry is a table of its own, and an entry's metadata
  // is a further table under it.
  EXPECT_EQ(account_entry(write(with_account(samples::yggdrasil()))),
            "[current_account]\n"
            "type = \"Yggdrasil\"\n"
            "\n"
            "[current_account.data]\n"
            "api_root = \"http://127.0.0.1:8080/api/yggdrasil\"\n"
            "username = \"alex@example.org\"\n"
            "access_token = \"<sealed>\"\n"
            "client_token = \"<sealed>\"\n"
            "identifier = \"b50ad385-829d-3141-a216-7e7d7539ba7f\"\n"
            "added_at = 1700000000123\n"
            "\n"
            "[current_account.data.profile]\n"
            "id = \"853c80ef-3c37-49fd-aa49-938b674adae6\"\n"
            "name = \"Alex\"\n"
            "\n"
            "[[current_account.data.profile.properties]]\n"
            "name = \"textures\"\n"
            "value = \"eyJ0\"\n"
            "signature = \"sig\"\n"
            "\n"
            "[[current_account.data.profile.properties]]\n"
            "name = \"uploadableTextures\"\n"
            "value = \"skin\"\n"
            "\n"
            "[current_account.data.textures.CAPE]\n"
            "url = \"http://127.0.0.1/cape.png\"\n"
            "\n"
            "[current_account.data.textures.SKIN]\n"
            "url = \"data:image/png;base64,AAAA\"\n"
            "\n"
            "[current_account.data.textures.SKIN.metadata]\n"
            "model = \"slim\"\n");

  // Empty lists and maps: a present empty list, a bare textures header, a bare metadata header.
  auto bare = samples::yggdrasil();
  // `properties` is optional: an empty list is still written, as `properties = []`. An emptied
  // textures map leaves only its bare header.
  bare.profile.properties = std::vector<account::ProfileProperty>{};
  bare.textures.clear();
  std::string entry = account_entry(write(with_account(bare)));
  EXPECT_NE(entry.find("name = \"Alex\"\nproperties = []\n\n[current_account.data.textures]\n"),
            std::string::npos)
      << entry;
  // Once reset, `properties` gets no line at all. Empty metadata writes as a bare header, and a
  // key holding a space is quoted in the table name. The file must read back to the same record.
  bare.profile.properties.reset();
  bare.textures["SKIN"] = account::Texture{"u", account::TextureMetadata{}};
  bare.textures["a skin"] = account::Texture{"v", std::nullopt};
  Config c = with_account(bare);
  std::string text = write(c);
  entry = account_entry(text);
  EXPECT_EQ(entry.find("properties"), std::string::npos);
  EXPECT_NE(entry.find("[current_account.data.textures.SKIN.metadata]\n\n"
                       "[current_account.data.textures.\"a skin\"]\nurl = \"v\"\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(parse(text), c);
}

// Each case states how the record read differs from the defaults. The file must read to exactly
// that, and its rewrite must read to it again.
TEST_F(ConfigToml, TolerantReading) {
  struct Case {
    std::string_view text;
    std::function<void(Config&)> expect;
  };
  const std::string offline = "name = \"Steve\"\nuuid = \"{UUID}\"\n";
  // Among the cases: `beta` reads as Snapshot and `Release` as the default channel. Account data
  // may come before its type, with upper-case or brace-wrapped UUIDs and unknown keys beside it.
  const Case cases[] = {
      {"[music]\nmain_volumn = 50\n", [](Config& c) { c.music.main_volumn = 50; }},
      // Unknown keys and tables of any TOML type, dates included.
      {"when = 1979-05-27T07:32:00Z\n[appearance]\ntheme = \"dark\"\nat = 07:32:00\n"
       "[unknown.table]\nx = [1.5, {y = 2000-01-01}]\n[launch]\nFullscreen = true\n"
       "java_path = 'C:\\java'\n",
       [](Config&) {}},
      {"update_channel = \"Snapshot\"",
       [](Config& c) { c.update_channel = UpdateChannel::Snapshot; }},
      {"update_channel = \"beta\"", [](Config& c) { c.update_channel = UpdateChannel::Snapshot; }},
      {"update_channel = \"Release\"", [](Config&) {}},
      {"language = \"\"", [](Config& c) { c.language = ""; }},
      // Other notations: inline tables, dotted keys, tables in another order, integer notations.
      {"music = { enabled = true }\nlaunch.width = 0x400\ndownload.mirror.assets = ['a', 'b']\n"
       "[launch.server]\nip = \"h\"\n[appearance]\nbackground_darkness = 0b11\n",
       [](Config& c) {
         c.music.enabled = true;
         // `0x400` is 1024, and `0b11` below is 3: every TOML integer notation is read, including
         // dotted keys and inline tables.
         c.launch.width = 1024;
         c.launch.server = Server{"h", std::nullopt};
         c.download.mirror.assets = {"a", "b"};
         c.appearance.background_darkness = 3;
       }},
      {"\xEF\xBB\xBF"
       "auto_update = false\r\n[download]\r\nmax_download_speed = 18_446_744_073_709_551_615\r\n",
       [](Config& c) {
         c.auto_update = false;
         // The text starts with a byte order mark and uses CRLF line ends, and the underscores are
         // digit separators in the largest u64.
         c.download.max_download_speed = 18446744073709551615u;
       }},
      // The account entry: data before type, UUID forms, unknown keys, plain tokens.
      {"[current_account.data]\nname = \"Steve\"\nuuid = \"069A79F444E94726A5BEFCA90E38AAF5\"\n"
       "level = 3\n[current_account]\ntype = \"Offline\"\nversion = 2\n",
       [](Config& c) { c.current_account = samples::offline(); }},
      {"current_account = { type = \"Offline\", data = { name = \"Steve\", uuid = "
       "\"urn:uuid:069a79f4-44e9-4726-a5be-fca90e38aaf5\", skin = \"\" } }\n",
       [](Config& c) {
         // The `urn:uuid:` form reads like the plain one; only `skin` differs from the sample.
         auto a = samples::offline();
         a.skin = "";
         c.current_account = a;
       }},
      {"[current_account]\ntype = \"Yggdrasil\"\n[current_account.data]\napi_root = \"r\"\n"
       "username = \"u\"\naccess_token = \"plain-access\"\nclient_token = \"plain-client\"\n"
       "identifier = \"{b50ad385-829d-3141-a216-7e7d7539ba7f}\"\nadded_at = 0\n"
       "textures = {}\n[current_account.data.profile]\nid = \"853c80ef3c3749fdaa49938b674adae6\"\n"
       "name = \"Alex\"\nproperties = [{ name = \"n\", value = \"v\" }]\n",
       [](Config& c) {
         // Tokens without the sealed prefix are read as plain text. The braced identifier and the
         // profile id without hyphens both read as those UUIDs, and an empty inline `textures`
         // table is an empty map.
         account::YggdrasilAccount a;
         a.api_root = "r";
         a.username = "u";
         a.access_token = "plain-access";
         a.client_token = "plain-client";
         a.identifier = samples::uuid("b50ad385-829d-3141-a216-7e7d7539ba7f");
         a.profile.id = samples::uuid("853c80ef3c3749fdaa49938b674adae6");
         a.profile.name = "Alex";
         a.profile.properties = std::vector<account::ProfileProperty>{{"n", "v", std::nullopt}};
         c.current_account = a;
       }},
  };
  // Each case starts from the defaults, applies its own edit, then compares that record with the
  // one read.
  for (const auto& c : cases) {
    Config expected = default_config();
    c.expect(expected);
    Config read = parse(c.text);
    EXPECT_EQ(read, expected) << c.text;
    // The rewrite is the written form: unknown keys and other notations are gone.
    std::string rewritten = write(read);
    // The written form never keeps a skipped key, writes Snapshot under another spelling, and ends
    // lines with `\n` alone.
    EXPECT_EQ(rewritten.find("theme"), std::string::npos);
    EXPECT_EQ(rewritten.find("Snapshot"), std::string::npos);
    EXPECT_EQ(rewritten.find("\r"), std::string::npos);
    EXPECT_EQ(parse(rewritten), expected);
  }
}

// Every file here must fail as `TomlDeserialize`. Besides wrong types and out-of-range numbers
// such as 2^64 for a u64, the list covers case-sensitive channel names, repeated keys and tables,
// a server without `ip`, a broken header, a lower-case type, a type without data and data without
// a type, missing or single-table skins, `texture_key` in place of `textureKey`, and a 31-digit
// UUID. It also holds two Yggdrasil entries whose `textures` is absent or a list.
TEST_F(ConfigToml, RefusesFilesThatDoNotFit) {
  const std::string ms_head =
      "[current_account]\ntype = \"Microsoft\"\n[current_account.data]\nrefresh_token = \"r\"\n"
      "minecraft_access_token = \"a\"\n";
  const std::string ms_profile =
      "[current_account.data.profile]\nprofile_name = \"S\"\n"
      "uuid = \"069a79f444e94726a5befca90e38aaf5\"\n";
  const std::string offline_data =
      "[current_account.data]\nname = \"S\"\nuuid = \"069a79f444e94726a5befca90e38aaf5\"\n";
  const std::string cases[] = {
      "auto_update = 3",
      "auto_update = \"true\"",
      "appearance = \"dark\"",
      "[music]\nmain_volumn = 256",
      "[music]\nmain_volumn = -1",
      "[appearance]\nbackground_darkness = 300",
      "[download]\nmax_connections = -1",
      "[download]\nmax_download_speed = 18446744073709551616",
      "[launch]\nwidth = 854.0",
      "[launch]\nheight = \"480\"",
      "[launch]\ngc = \"g1\"",
      "update_channel = \"Beta\"",
      "update_channel = \"snapshot\"",
      "disabled_java_runtime = [\"a\", 1]",
      "auto_update = true\nauto_update = false",
      "[music]\nenabled = true\n[music]\nenabled = false",
      "[launch.server]\nport = 25565",
      "[launch.server]\nip = \"h\"\nport = 65536",
      "[launch]\nserver = \"h\"",
      "auto_update = true\n[broken",
      // The account entry.
      "current_account = \"Steve\"",
      "[current_account]\ntype = \"microsoft\"\n" + offline_data,
      "[current_account]\ntype = \"Offline\"",
      offline_data,
      ms_head + "expires_at = -1\n" + ms_profile + "skins = []\ncapes = []\n",
      ms_head + "expires_at = 1.5\n" + ms_profile + "skins = []\ncapes = []\n",
      ms_head + "expires_at = 1\n" + ms_profile + "capes = []\n",
      ms_head + "expires_at = 1\n" + ms_profile +
          "capes = []\n[current_account.data.profile.skins]\n",
      ms_head + "expires_at = 1\n" + ms_profile +
          "capes = []\n[[current_account.data.profile.skins]]\nid = \"s\"\nstate = \"s\"\n"
          "texture_key = \"k\"\nurl = \"u\"\nvariant = \"v\"\n",
      "[current_account]\ntype = \"Offline\"\n[current_account.data]\nname = \"S\"\n"
      "uuid = \"069a79f444e94726a5befca90e38aaf\"\n",
      "[current_account]\ntype = \"Yggdrasil\"\n[current_account.data]\napi_root = \"r\"\n"
      "username = \"u\"\naccess_token = \"a\"\nclient_token = \"c\"\n"
      "identifier = \"b50ad385829d3141a2167e7d7539ba7f\"\nadded_at = 0\n"
      "[current_account.data.profile]\nid = \"853c80ef3c3749fdaa49938b674adae6\"\nname = \"A\"\n",
      "[current_account]\ntype = \"Yggdrasil\"\n[current_account.data]\napi_root = \"r\"\n"
      "username = \"u\"\naccess_token = \"a\"\nclient_token = \"c\"\n"
      "identifier = \"b50ad385829d3141a2167e7d7539ba7f\"\nadded_at = 0\ntextures = []\n"
      "[current_account.data.profile]\nid = \"853c80ef3c3749fdaa49938b674adae6\"\nname = \"A\"\n",
  };
  for (const auto& text : cases) {
    auto r = parse_config_toml(text, keys.path());
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, ConfigError::Kind::TomlDeserialize) << text;
  }
}

// A language that is not text is the one key dropped: the rest of the file still counts.
TEST_F(ConfigToml, ALanguageOfAnotherTypeDropsThatKeyOnly) {
  // These keys change three defaults, so the check shows that they are still read when `language`
  // is dropped.
  const std::string rest =
      "auto_update = false\n[launch]\nwidth = 1000\n[download]\nmax_connections = 7\n";
  Config expected = default_config();
  expected.auto_update = false;
  expected.launch.width = 1000;
  expected.download.max_connections = 7;
  const std::string languages[] = {"language = 5", "language = [\"de_de\"]", "language = true",
                                   "language = { code = \"de_de\" }"};
  for (const auto& language : languages) {
    // A number, a list, a boolean and a table are each dropped, with exactly one warning under the
    // `config` target.
    testing::LogCapture log;
    EXPECT_EQ(parse(language + "\n" + rest), expected) << language;
    EXPECT_EQ(log.count(log::Level::Warn, "config",
                        "The language in the settings file is not text; it is ignored"),
              1u)
        << language;
  }
  // Text is still read as written, and the other keys keep being checked.
  expected.language = "de_de";
  EXPECT_EQ(parse("language = \"de_de\"\n" + rest), expected);
  // Dropping `language` loosens nothing else: a bad `auto_update` still fails the read.
  EXPECT_FALSE(parse_config_toml("language = 5\nauto_update = 3\n", keys.path()));
}

// For both account kinds that carry tokens, none of the samples' token texts may appear in the
// file. Reading the file back opens the seals to the same account.
TEST_F(ConfigToml, TokensAreNeverWrittenInClear) {
  for (account::Account a :
       {account::Account(samples::microsoft()), account::Account(samples::yggdrasil())}) {
    std::string text = write(with_account(a));
    for (std::string_view token :
         {"M.R3_refresh", "eyJhbGciOi.access", "ygg-access", "ygg-client"}) {
      EXPECT_EQ(text.find(token), std::string::npos) << text;
    }
    EXPECT_EQ(parse(text).current_account, a) << "sealed tokens are opened on reading";
  }

  // A hand-written file with plain tokens reads, and its next write seals them.
  std::string plain = write(with_account(samples::microsoft()));
  // Replacing one sealed value with plain text gives a hand-edited file. It reads to the same
  // account, and writing it again seals the token.
  plain = std::regex_replace(plain, std::regex("refresh_token = \"[^\"]+\""),
                             "refresh_token = \"M.R3_refresh\"");
  Config read = parse(plain);
  EXPECT_EQ(read.current_account, account::Account(samples::microsoft()));
  EXPECT_EQ(write(read).find("M.R3_refresh"), std::string::npos);
}

// Without the key file the sealed tokens cannot be opened. The account is dropped, other settings
// such as the volume of 7 stay, and exactly one warning is logged, with no token text in it.
TEST_F(ConfigToml, ALostKeyLeavesNoAccountSelectedAndKeepsTheRest) {
  Config c = with_account(samples::yggdrasil());
  c.music.main_volumn = 7;
  std::string text = write(c);
  std::filesystem::remove(keys / "protect.key");

  testing::LogCapture log;
  Config read = parse(text);
  EXPECT_FALSE(read.current_account);
  EXPECT_EQ(read.music.main_volumn, 7);
  auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "config");
  EXPECT_EQ(records[0].message.find("ygg-"), std::string::npos) << "no token in the log";
}

TEST_F(ConfigToml, ATokenThatCannotBeSealedFailsTheWrite) {
  // An ordinary file stands where the key folder should be, so sealing fails and the write reports
  // `TomlSerialize`. Without an account nothing is sealed, so the same path writes without error.
  testing::write_text(keys / "not-a-folder", "");
  auto text = config_to_toml(with_account(samples::microsoft()), keys / "not-a-folder");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, ConfigError::Kind::TomlSerialize);
  // No token needs sealing without an account.
  EXPECT_TRUE(config_to_toml(default_config(), keys / "not-a-folder"));
}

}  // namespace
}  // namespace brask::config
