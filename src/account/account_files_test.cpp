#include "account/account_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "account/sample_accounts.hpp"
#include "shared/text.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace brask::account {
namespace {

namespace fs = std::filesystem;
using Kind = AccountError::Kind;
using samples::uuid;

MicrosoftAccount microsoft(std::string_view name, std::string_view id) {
  MicrosoftAccount a = samples::microsoft();
  a.profile.profile_name = name;
  a.profile.uuid = uuid(id);
  a.refresh_token = "refresh-of-" + std::string(name);
  return a;
}

constexpr std::string_view kA = "00000000000000000000000000000001";
constexpr std::string_view kB = "00000000000000000000000000000002";
constexpr std::string_view kC = "00000000000000000000000000000003";

std::vector<std::string> names(const std::vector<MicrosoftAccount>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.profile.profile_name);
  return out;
}

// The files kept aside as "<name>.corrupt-<seconds>", with their content.
std::vector<std::string> kept_aside(const fs::path& folder, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(std::string(name) + ".corrupt-")) {
      out.push_back(testing::read_text(e.path()));
    }
  }
  return out;
}

class AccountFilesTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "accounts"; }
  fs::path file(std::string_view name) const { return folder() / std::string(name); }
  void write_file(std::string_view name, const std::string& text) const {
    fs::create_directories(folder());
    testing::write_text(file(name), text);
  }

  testing::TempDir dir_;
  AccountFileLocks locks_;
  AccountFiles files_{dir_ / "accounts", dir_.path(), locks_};
};

TEST_F(AccountFilesTest, MissingFilesAreEmptyListsAndOnlyTheOfflineLoadLeavesNoFolder) {
  EXPECT_EQ(files_.load_offline_accounts(), std::vector<OfflineAccount>{});
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(files_.load_yggdrasil_accounts(), std::vector<YggdrasilAccount>{});
  EXPECT_TRUE(fs::is_directory(folder()));
  EXPECT_EQ(files_.load_microsoft_accounts(), std::vector<MicrosoftAccount>{});
  EXPECT_TRUE(fs::is_empty(folder()));
}

TEST_F(AccountFilesTest, WrittenFormsSealTheirTokensAndReadBackPlain) {
  ASSERT_TRUE(files_.save_microsoft_accounts({}));
  EXPECT_EQ(testing::read_text(file(kMicrosoftAccountsFile)), "[]");

  OfflineAccount steve{"Stéve \"S\"", uuid(kA), std::nullopt};
  ASSERT_TRUE(files_.save_offline_accounts({steve, samples::offline()}));
  EXPECT_EQ(testing::read_text(file(kOfflineAccountsFile)),
            R"([{"name":"Stéve \"S\"","uuid":"00000000-0000-0000-0000-000000000001",)"
            R"("skin":null},{"name":"Steve","uuid":"069a79f4-44e9-4726-a5be-fca90e38aaf5",)"
            R"("skin":null}])");

  MicrosoftAccount ms = samples::microsoft();
  ms.profile.skins.resize(1);
  ms.profile.capes.clear();
  ASSERT_TRUE(files_.save_microsoft_accounts({ms}));
  ASSERT_TRUE(files_.save_yggdrasil_accounts({samples::yggdrasil()}));
  std::string text = testing::read_text(file(kMicrosoftAccountsFile));
  Json stored = Json::parse(text);
  std::string refresh = stored[0]["refresh_token"];
  std::string access = stored[0]["minecraft_access_token"];
  EXPECT_TRUE(refresh.starts_with("protected:v1:")) << refresh;
  EXPECT_TRUE(access.starts_with("protected:v1:")) << access;
  std::string shown = text;
  shared::replace_all(shown, refresh, "R");
  shared::replace_all(shown, access, "A");
  EXPECT_EQ(shown, R"([
  {
    "refresh_token": "R",
    "minecraft_access_token": "A",
    "expires_at": 1700000000,
    "profile": {
      "profile_name": "Steve",
      "uuid": "069a79f4-44e9-4726-a5be-fca90e38aaf5",
      "skins": [
        {
          "id": "s1",
          "state": "ACTIVE",
          "textureKey": "k1",
          "url": "http://127.0.0.1/s1.png",
          "variant": "CLASSIC"
        }
      ],
      "capes": []
    }
  }
])");

  std::string ygg = testing::read_text(file(kYggdrasilAccountsFile));
  for (std::string_view secret :
       {"M.R3_refresh", "eyJhbGciOi.access", "ygg-access", "ygg-client"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(ygg.find(secret), std::string::npos) << secret;
  }
  for (std::string_view name :
       {kMicrosoftAccountsFile, kOfflineAccountsFile, kYggdrasilAccountsFile}) {
    struct stat st {};
    ASSERT_EQ(::stat(file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }

  EXPECT_EQ(files_.load_microsoft_accounts(), std::vector{ms});
  EXPECT_EQ(files_.load_yggdrasil_accounts(), std::vector{samples::yggdrasil()});
  EXPECT_EQ(files_.load_offline_accounts(), (std::vector{steve, samples::offline()}));
}

TEST_F(AccountFilesTest, PlainTokensWrittenByHandAreReadAndSealedAtTheNextWrite) {
  write_file(kYggdrasilAccountsFile, Json::array({shared::to_json(samples::yggdrasil())}).dump());
  auto read = files_.load_yggdrasil_accounts();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::vector{samples::yggdrasil()});
  YggdrasilAccount other = samples::yggdrasil();
  other.identifier = uuid(kC);
  other.profile.name = "Other";
  ASSERT_TRUE(files_.add_yggdrasil_account(other));
  EXPECT_EQ(testing::read_text(file(kYggdrasilAccountsFile)).find("ygg-access"), std::string::npos);
  EXPECT_EQ(files_.load_yggdrasil_accounts(), (std::vector{samples::yggdrasil(), other}));
}

TEST_F(AccountFilesTest, TokensSealedUnderAnotherKeyAreDroppedWithAWarning) {
  ASSERT_TRUE(files_.save_microsoft_accounts({samples::microsoft()}));
  fs::remove(dir_ / "protect.key");
  testing::LogCapture logs;
  auto read = files_.load_microsoft_accounts();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].refresh_token, "");
  EXPECT_EQ((*read)[0].minecraft_access_token, "");
  EXPECT_EQ((*read)[0].profile, samples::microsoft().profile);
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[account][WARN] 1 accounts in microsoft.json hold tokens that cannot "
                          "be unprotected"),
            std::string::npos)
      << lines[0];
}

TEST_F(AccountFilesTest, AnOfflineFileThatDoesNotReadFailsAndIsNeverOverwrittenByAChange) {
  struct Case {
    std::string content;
    Kind kind;
    std::string message;
  } cases[] = {
      {"", Kind::JsonParse, "EOF while parsing a value at line 1 column 0"},
      {R"({"name":"Steve"})", Kind::JsonParse,
       "invalid type: map, expected a sequence at line 1 "
       "column 0"},
      {"[] []", Kind::JsonParse, "trailing characters at line 1 column 4"},
      {"[\"\xff\"]", Kind::Io, "invalid utf-8 sequence of 1 bytes from index 2"},
  };
  for (const auto& c : cases) {
    write_file(kOfflineAccountsFile, c.content);
    auto expected = AccountError::with_text(c.kind, c.message);
    EXPECT_EQ(files_.load_offline_accounts().error(), expected) << c.content;
    EXPECT_EQ(files_.get_offline_account(uuid(kA)).error(), expected);
    EXPECT_EQ(files_.add_offline_account(samples::offline()).error(), expected);
    EXPECT_EQ(files_.update_offline_account(samples::offline()).error(), expected);
    EXPECT_EQ(files_.delete_offline_account(uuid(kA)).error(), expected);
    EXPECT_EQ(testing::read_text(file(kOfflineAccountsFile)), c.content);
  }
  // A whole new list replaces it, keeping the old file aside.
  ASSERT_TRUE(files_.save_offline_accounts({samples::offline()}));
  EXPECT_EQ(kept_aside(folder(), kOfflineAccountsFile), std::vector<std::string>{"[\"\xff\"]"});

  fs::remove(file(kOfflineAccountsFile));
  ASSERT_EQ(::mkfifo(file(kOfflineAccountsFile).c_str(), 0600), 0);
  EXPECT_EQ(files_.load_offline_accounts().error(),
            AccountError::io(std::make_error_code(std::errc::invalid_argument)));
}

TEST_F(AccountFilesTest, ADamagedMicrosoftOrServerFileReadsEmptyAndIsKeptAsideBeforeAChange) {
  const std::string damaged = R"({"refresh_token":"M.R3_secret"})";
  write_file(kMicrosoftAccountsFile, damaged);
  write_file(kYggdrasilAccountsFile, damaged);
  EXPECT_EQ(files_.load_microsoft_accounts(), std::vector<MicrosoftAccount>{});
  EXPECT_EQ(files_.get_microsoft_account(uuid(kA)).error(), AccountError::not_found(uuid(kA)));
  EXPECT_EQ(files_.load_yggdrasil_accounts(), std::vector<YggdrasilAccount>{});
  EXPECT_EQ(testing::read_text(file(kMicrosoftAccountsFile)), damaged) << "a load changes nothing";

  testing::LogCapture logs;
  ASSERT_TRUE(files_.add_microsoft_account(microsoft("A", kA)));
  ASSERT_TRUE(files_.delete_yggdrasil_account(uuid(kA)));
  EXPECT_EQ(names(*files_.load_microsoft_accounts()), std::vector<std::string>{"A"});
  EXPECT_EQ(testing::read_text(file(kYggdrasilAccountsFile)), "[]");
  EXPECT_EQ(kept_aside(folder(), kMicrosoftAccountsFile), std::vector{damaged});
  EXPECT_EQ(kept_aside(folder(), kYggdrasilAccountsFile), std::vector{damaged});
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find("[account][WARN] The account file "), std::string::npos) << line;
    EXPECT_EQ(line.find("M.R3_secret"), std::string::npos) << line;
  }
}

TEST_F(AccountFilesTest, MicrosoftListOperations) {
  // B is stored twice, as a file written by hand may have it.
  ASSERT_TRUE(files_.save_microsoft_accounts(
      {microsoft("A", kA), microsoft("B1", kB), microsoft("C", kC), microsoft("B2", kB)}));
  EXPECT_EQ(files_.get_microsoft_account(uuid(kB))->profile.profile_name, "B1");
  EXPECT_EQ(files_.get_microsoft_account(uuid("ffffffffffffffffffffffffffffffff")).error(),
            AccountError::not_found(uuid("ffffffffffffffffffffffffffffffff")));

  ASSERT_TRUE(files_.update_microsoft_account(uuid(kB), microsoft("B3", kB)));
  EXPECT_EQ(names(*files_.load_microsoft_accounts()),
            (std::vector<std::string>{"A", "B3", "C", "B3"}));
  // Unknown keys change nothing, yet succeed.
  ASSERT_TRUE(files_.update_microsoft_account(uuid("ffffffffffffffffffffffffffffffff"),
                                              microsoft("X", kA)));
  ASSERT_TRUE(files_.delete_microsoft_account(uuid("ffffffffffffffffffffffffffffffff")));
  EXPECT_EQ(files_.load_microsoft_accounts()->size(), 4u);

  ASSERT_TRUE(files_.add_microsoft_account(microsoft("B4", kB)));
  EXPECT_EQ(names(*files_.load_microsoft_accounts()), (std::vector<std::string>{"A", "C", "B4"}));
  ASSERT_TRUE(files_.delete_microsoft_account(uuid(kA)));
  EXPECT_EQ(names(*files_.load_microsoft_accounts()), (std::vector<std::string>{"C", "B4"}));
}

TEST_F(AccountFilesTest, ServerAccountsAreAddedByServerAndProfileAndKeptByIdentifier) {
  auto account = [](std::string_view identifier, std::string_view root, std::string_view name) {
    YggdrasilAccount a = samples::yggdrasil();
    a.identifier = uuid(identifier);
    a.api_root = root;
    a.profile.name = name;
    return a;
  };
  ASSERT_TRUE(files_.save_yggdrasil_accounts({account(kA, "http://one", "Alex"),
                                              account(kB, "http://two", "Alex"),
                                              account(kC, "http://one", "Sam")}));
  // Same server and profile under a new identifier: the old entry goes.
  ASSERT_TRUE(files_.add_yggdrasil_account(
      account("0000000000000000000000000000000a", "http://one", "Alex")));
  auto identifiers = [&] {
    std::vector<std::string> out;
    auto list = files_.load_yggdrasil_accounts();
    for (const auto& a : *list) out.push_back(a.identifier.to_string());
    return out;
  };
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"00000000-0000-0000-0000-000000000002",
                                                     "00000000-0000-0000-0000-000000000003",
                                                     "00000000-0000-0000-0000-00000000000a"}));
  EXPECT_EQ(files_.get_yggdrasil_account(uuid(kC))->profile.name, "Sam");
  EXPECT_EQ(files_.get_yggdrasil_account(uuid(kA)).error(), AccountError::not_found(uuid(kA)));
  // The stored entry takes the given identifier, even a different one.
  ASSERT_TRUE(files_.update_yggdrasil_account(uuid(kC), account(kA, "http://one", "Sammy")));
  EXPECT_EQ(files_.get_yggdrasil_account(uuid(kA))->profile.name, "Sammy");
  ASSERT_TRUE(files_.delete_yggdrasil_account(uuid(kB)));
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"00000000-0000-0000-0000-000000000001",
                                                     "00000000-0000-0000-0000-00000000000a"}));
}

TEST_F(AccountFilesTest, ChangesMadeAtTheSameTimeLoseNoEntry) {
  constexpr int kThreads = 8;
  constexpr int kEach = 4;
  auto id = [](int thread, int n) {
    return *shared::parse_uuid(fmt::format("{:08x}-0000-0000-0000-{:012x}", thread, n));
  };
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int n = 0; n < kEach; ++n) {
          MicrosoftAccount ms = samples::microsoft();
          ms.profile.uuid = id(t, n);
          EXPECT_TRUE(files_.add_microsoft_account(ms));
          EXPECT_TRUE(files_.add_offline_account(OfflineAccount{"p", id(t, n), std::nullopt}));
          // Rewrites the whole list meanwhile, as a refresh does.
          EXPECT_TRUE(files_.update_microsoft_account(id(t, n), ms));
        }
      });
    }
  }
  EXPECT_EQ(files_.load_microsoft_accounts()->size(), size_t{kThreads * kEach});
  EXPECT_EQ(files_.load_offline_accounts()->size(), size_t{kThreads * kEach});
}

}  // namespace
}  // namespace brask::account
