/*
 * Tests for AccountFiles run on a fresh temporary folder. The store is built over its "accounts"
 * child, with the temporary root as the key folder. Each test writes, damages or swaps files
 * directly, then checks three things: what the list operations answer, the exact text and modes
 * left on disk, and the Warn lines captured from the log. All tests share one AccountFileLocks, so
 * the threaded test goes through the same per-file mutexes as separate callers in the launcher.
 */
#include "account/account_files.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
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

// Name, profile uuid and refresh token differ per call, so list checks can tell entries apart by
// name and each account brings its own token to seal.
MicrosoftAccount microsoft(std::string_view name, std::string_view id) {
  MicrosoftAccount a = samples::microsoft();
  a.profile.profile_name = name;
  a.profile.uuid = uuid(id);
  a.refresh_token = "refresh-of-" + std::string(name);
  return a;
}

// UUID texts without dashes for uuid(); written back they take dashes, e.g. kA becomes
// 00000000-0000-0000-0000-000000000001, as the offline file check below shows.
constexpr std::string_view kA = "00000000000000000000000000000001";
constexpr std::string_view kB = "00000000000000000000000000000002";
constexpr std::string_view kC = "00000000000000000000000000000003";

// Profile names in list order, so the order and duplicates of a Microsoft list compare in one
// expectation.
std::vector<std::string> names(const std::vector<MicrosoftAccount>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a.profile.profile_name);
  return out;
}

// The files kept aside as "<name>.corrupt-<seconds>", with their content.
std::vector<std::string> kept_aside(const fs::path& folder, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    // Matched by prefix only, since the suffix holds the seconds at which the file was set aside,
    // which the test cannot know.
    if (e.path().filename().string().starts_with(std::string(name) + ".corrupt-")) {
      out.push_back(testing::read_text(e.path()));
    }
  }
  return out;
}

// The key folder is the temporary root, so protect.key appears there once something is sealed; the
// key test rewrites that file to switch keys.
class AccountFilesTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_ / "accounts"; }
  fs::path file(std::string_view name) const { return folder() / std::string(name); }
  // Creates the folder first because offline operations never do, so a file written by hand cannot
  // depend on an earlier Microsoft or server call.
  void write_file(std::string_view name, const std::string& text) const {
    fs::create_directories(folder());
    testing::write_text(file(name), text);
  }

  testing::TempDir dir_;
  AccountFileLocks locks_;
  // Declared after dir_ and locks_ so both exist when it is built; it keeps a pointer to locks_
  // for its whole life.
  AccountFiles files_{dir_ / "accounts", dir_.path(), locks_};
};

// The offline load must not create the folder; the server load does. The Microsoft load then finds
// no file and writes none, so the folder stays empty.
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
  // An empty list is written as "[]" even in the indented kind, since an empty array prints
  // without line breaks.
  EXPECT_EQ(testing::read_text(file(kMicrosoftAccountsFile)), "[]");

  // A non-ASCII letter and quotes check that only JSON's own escapes are applied; the compact
  // offline file is matched byte for byte, with a null skin per entry.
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
  // The sealed values are not fixed text here, so they are read out of the file and replaced by R
  // and A before the layout is compared.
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
  // No plain token text of the samples may appear in either written file.
  for (std::string_view secret :
       {"M.R3_refresh", "eyJhbGciOi.access", "ygg-access", "ygg-client"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(ygg.find(secret), std::string::npos) << secret;
  }
  for (std::string_view name :
       {kMicrosoftAccountsFile, kOfflineAccountsFile, kYggdrasilAccountsFile}) {
    // Every kind, compact or indented, is written with mode 0600.
    struct stat st {};
    ASSERT_EQ(::stat(file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }

  // Reading back opens the seals, so the records equal the plain ones that were saved.
  EXPECT_EQ(files_.load_microsoft_accounts(), std::vector{ms});
  EXPECT_EQ(files_.load_yggdrasil_accounts(), std::vector{samples::yggdrasil()});
  EXPECT_EQ(files_.load_offline_accounts(), (std::vector{steve, samples::offline()}));
}

// A file written by hand with plain tokens loads them as they are, because only protected values
// are cleared. The next change, here an add, seals every token, the hand-written entry's included.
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

// Every sealed value of a stored file, in order, byte for byte.
std::vector<std::string> sealed_values(const std::string& text) {
  // Each value runs from its prefix to the next quote; searching again from at + 1 finds the
  // following prefix.
  std::vector<std::string> out;
  for (auto at = text.find("protected:v1:"); at != std::string::npos;
       at = text.find("protected:v1:", at + 1)) {
    out.push_back(text.substr(at, text.find('"', at) - at));
  }
  return out;
}

TEST_F(AccountFilesTest, TokensSealedUnderAnotherKeyAreListedEmptyAndWrittenBackAsRead) {
  // A restored backup: the account files were sealed under one key, another key is at hand.
  MicrosoftAccount first = microsoft("First", kA);
  YggdrasilAccount server = samples::yggdrasil();
  ASSERT_TRUE(files_.add_microsoft_account(first));
  ASSERT_TRUE(files_.add_yggdrasil_account(server));
  auto first_sealed = sealed_values(testing::read_text(file(kMicrosoftAccountsFile)));
  auto server_sealed = sealed_values(testing::read_text(file(kYggdrasilAccountsFile)));
  // Two sealed values per account: the two tokens of each record.
  ASSERT_EQ(first_sealed.size(), 2u);
  ASSERT_EQ(server_sealed.size(), 2u);
  // Keeps the original key text and writes a different 32-byte one, so opening the stored seals
  // fails while new sealing still works.
  auto key = testing::read_text(dir_ / "protect.key");
  testing::write_text(dir_ / "protect.key", std::string(32, 'k'));

  testing::LogCapture logs;
  // Each of the two loads logs one Warn line naming the account it could not open.
  auto listed = files_.load_microsoft_accounts();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].refresh_token, "");
  EXPECT_EQ((*listed)[0].minecraft_access_token, "");
  EXPECT_EQ((*listed)[0].profile, first.profile);
  auto servers = files_.load_yggdrasil_accounts();
  ASSERT_TRUE(servers);
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ((*servers)[0].access_token, "");
  EXPECT_EQ((*servers)[0].client_token, "");
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[account][WARN] The tokens of the account First "
                          "(00000000-0000-0000-0000-000000000001) in microsoft.json cannot be "
                          "unprotected"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("The tokens of the account Alex"), std::string::npos) << lines[1];

  // Every kind of change, the account handed back as it was listed (empty tokens) among them.
  MicrosoftAccount seen = (*listed)[0];
  // A change outside the tokens: the update must store expires_at 42 while keep_sealed_tokens
  // fills the empty tokens back from the sealed copy.
  seen.expires_at = 42;
  ASSERT_TRUE(files_.update_microsoft_account(first.profile.uuid, seen));
  // Second is sealed under the other key, adding two more values after First's untouched two.
  ASSERT_TRUE(files_.add_microsoft_account(microsoft("Second", kB)));
  // Saving the loaded list hands First back with empty tokens once more; they must still be
  // written as read.
  ASSERT_TRUE(files_.save_microsoft_accounts(*files_.load_microsoft_accounts()));
  ASSERT_TRUE(files_.update_yggdrasil_account(server.identifier, (*servers)[0]));
  YggdrasilAccount other = samples::yggdrasil();
  other.identifier = uuid(kC);
  other.profile.name = "Other";
  ASSERT_TRUE(files_.add_yggdrasil_account(other));

  // The first key comes back, and with it every token, sealed as it was.
  testing::write_text(dir_ / "protect.key", key);
  auto microsoft_now = sealed_values(testing::read_text(file(kMicrosoftAccountsFile)));
  // Four values per file, in list order: the two of the first account exactly as first read, then
  // two sealed under the other key.
  ASSERT_EQ(microsoft_now.size(), 4u);
  EXPECT_EQ(std::vector(microsoft_now.begin(), microsoft_now.begin() + 2), first_sealed);
  auto servers_now = sealed_values(testing::read_text(file(kYggdrasilAccountsFile)));
  ASSERT_EQ(servers_now.size(), 4u);
  EXPECT_EQ(std::vector(servers_now.begin(), servers_now.begin() + 2), server_sealed);
  auto back = files_.get_microsoft_account(first.profile.uuid);
  ASSERT_TRUE(back);
  first.expires_at = 42;
  // With its own key back, First opens to its original tokens and carries the expires_at given
  // while its tokens were sealed.
  EXPECT_EQ(*back, first);
  EXPECT_EQ(files_.get_yggdrasil_account(server.identifier), server);
  // A new token given for such an account replaces the sealed one.
  testing::write_text(dir_ / "protect.key", std::string(32, 'k'));
  // Back under the other key, a non-empty token overrides the kept one; keep_sealed_tokens fills
  // only empty ones.
  MicrosoftAccount renewed = first;
  renewed.refresh_token = "renewed";
  ASSERT_TRUE(files_.update_microsoft_account(first.profile.uuid, renewed));
  // Reads as "renewed" because it was sealed under the key now at hand.
  EXPECT_EQ(files_.get_microsoft_account(first.profile.uuid)->refresh_token, "renewed");
}

TEST_F(AccountFilesTest, ADamagedFileOfAnyKindListsEmptyAndIsKeptAsideByTheNextChange) {
  // Each damage is made in turn to each of the three files. Loads of all three must list empty,
  // yet only the damaged file logs a line. Pipes and folders fail as reads, so their warning
  // carries the I/O message rather than the parse kind.
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
    std::string warning;  // the end of the listing's Warn line
  } cases[] = {
      {"junk", [](const fs::path& p) { testing::write_text(p, "not json"); },
       "(not a list of accounts); it is listed as empty"},
      {"empty", [](const fs::path& p) { testing::write_text(p, ""); },
       "(not a list of accounts); it is listed as empty"},
      {"cut short", [](const fs::path& p) { testing::write_text(p, R"([{"name":"Ste)"); },
       "(not a list of accounts); it is listed as empty"},
      {"wrong types", [](const fs::path& p) { testing::write_text(p, R"([{"name":1}])"); },
       "(not a list of accounts); it is listed as empty"},
      {"trailing", [](const fs::path& p) { testing::write_text(p, "[] []"); },
       "(not a list of accounts); it is listed as empty"},
      {"not utf-8", [](const fs::path& p) { testing::write_text(p, "[\"\xff\"]"); },
       "(invalid utf-8 sequence of 1 bytes from index 2); it is listed as empty"},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "(Invalid argument (os error 22)); it is listed as empty"},
      {"folder", [](const fs::path& p) { fs::create_directories(p / "inner"); },
       "(Invalid argument (os error 22)); it is listed as empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    for (auto name : {kOfflineAccountsFile, kMicrosoftAccountsFile, kYggdrasilAccountsFile}) {
      SCOPED_TRACE(name);
      fs::remove_all(folder());
      fs::create_directories(folder());
      c.make(file(name));
      testing::LogCapture logs;
      // The other two files are missing, so they list empty without a line.
      EXPECT_EQ(files_.load_offline_accounts(), std::vector<OfflineAccount>{});
      EXPECT_EQ(files_.load_microsoft_accounts(), std::vector<MicrosoftAccount>{});
      EXPECT_EQ(files_.load_yggdrasil_accounts(), std::vector<YggdrasilAccount>{});
      auto lines = logs.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(lines[0].ends_with(c.warning)) << lines[0];
      EXPECT_NE(lines[0].find("[account][WARN] The account file "), std::string::npos);
      // get goes through load, so it too finds nothing and answers not_found rather than an error.
      EXPECT_EQ(files_.get_offline_account(uuid(kA)).error(), AccountError::not_found(uuid(kA)));

      // Adding to all three sets aside only the damaged file; the other two were missing and are
      // simply created.
      ASSERT_TRUE(files_.add_offline_account(samples::offline()));
      ASSERT_TRUE(files_.add_microsoft_account(microsoft("A", kA)));
      ASSERT_TRUE(files_.add_yggdrasil_account(samples::yggdrasil()));
      EXPECT_EQ(files_.load_offline_accounts(), std::vector{samples::offline()});
      EXPECT_EQ(names(*files_.load_microsoft_accounts()), std::vector<std::string>{"A"});
      EXPECT_EQ(files_.load_yggdrasil_accounts(), std::vector{samples::yggdrasil()});
      // Exactly one copy, because remove_all cleared those of earlier rounds.
      size_t kept = 0;
      for (const auto& e : fs::directory_iterator(folder())) {
        kept += e.path().filename().string().starts_with(std::string(name) + ".corrupt-");
      }
      EXPECT_EQ(kept, 1u);
    }
  }
}

TEST_F(AccountFilesTest, ADamagedMicrosoftOrServerFileReadsEmptyAndIsKeptAsideBeforeAChange) {
  // An object, not a list, that holds a token-like text. For parse faults the warning names only
  // the kind, so this text must never reach the log.
  const std::string damaged = R"({"refresh_token":"M.R3_secret"})";
  write_file(kMicrosoftAccountsFile, damaged);
  write_file(kYggdrasilAccountsFile, damaged);
  EXPECT_EQ(files_.load_microsoft_accounts(), std::vector<MicrosoftAccount>{});
  EXPECT_EQ(files_.get_microsoft_account(uuid(kA)).error(), AccountError::not_found(uuid(kA)));
  EXPECT_EQ(files_.load_yggdrasil_accounts(), std::vector<YggdrasilAccount>{});
  EXPECT_EQ(testing::read_text(file(kMicrosoftAccountsFile)), damaged) << "a load changes nothing";

  testing::LogCapture logs;
  ASSERT_TRUE(files_.add_microsoft_account(microsoft("A", kA)));
  // A delete that matches nothing still writes, so the damaged server file is set aside and
  // replaced by "[]".
  ASSERT_TRUE(files_.delete_yggdrasil_account(uuid(kA)));
  EXPECT_EQ(names(*files_.load_microsoft_accounts()), std::vector<std::string>{"A"});
  EXPECT_EQ(testing::read_text(file(kYggdrasilAccountsFile)), "[]");
  EXPECT_EQ(kept_aside(folder(), kMicrosoftAccountsFile), std::vector{damaged});
  EXPECT_EQ(kept_aside(folder(), kYggdrasilAccountsFile), std::vector{damaged});
  auto lines = logs.lines();
  // Only the two set-aside lines: the loads that warned ran before the capture began.
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_NE(line.find("[account][WARN] The account file "), std::string::npos) << line;
    EXPECT_EQ(line.find("M.R3_secret"), std::string::npos) << line;
  }
}

// A list of a million nulls (5 MB) once took the reader tens of seconds and hundreds of
// megabytes; bench/stores measures its speed against another JSON reader.
TEST_F(AccountFilesTest, AMillionNullsListEmptyOnceAndAreKeptAsideWhole) {
  // A million nulls, about 5 MB, well under the 64 MiB limit, so the file is read and rejected as
  // records rather than refused for size.
  std::string nulls = "[null";
  for (int i = 1; i < 1'000'000; ++i) nulls += ",null";
  nulls += "]";
  write_file(kMicrosoftAccountsFile, nulls);
  testing::LogCapture logs;
  EXPECT_EQ(files_.load_microsoft_accounts(), std::vector<MicrosoftAccount>{});
  auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("(not a list of accounts); it is listed as empty")) << lines[0];

  ASSERT_TRUE(files_.add_microsoft_account(microsoft("A", kA)));
  EXPECT_EQ(names(*files_.load_microsoft_accounts()), std::vector<std::string>{"A"});
  // The copy kept aside is the whole text, not a cut of it.
  EXPECT_EQ(kept_aside(folder(), kMicrosoftAccountsFile), std::vector{nulls});
}

TEST_F(AccountFilesTest, MicrosoftListOperations) {
  // B is stored twice, as a file written by hand may have it.
  ASSERT_TRUE(files_.save_microsoft_accounts(
      {microsoft("A", kA), microsoft("B1", kB), microsoft("C", kC), microsoft("B2", kB)}));
  // With kB stored twice, get answers the first entry.
  EXPECT_EQ(files_.get_microsoft_account(uuid(kB))->profile.profile_name, "B1");
  EXPECT_EQ(files_.get_microsoft_account(uuid("ffffffffffffffffffffffffffffffff")).error(),
            AccountError::not_found(uuid("ffffffffffffffffffffffffffffffff")));

  // update replaces both kB entries in place, keeping their positions.
  ASSERT_TRUE(files_.update_microsoft_account(uuid(kB), microsoft("B3", kB)));
  EXPECT_EQ(names(*files_.load_microsoft_accounts()),
            (std::vector<std::string>{"A", "B3", "C", "B3"}));
  // Unknown keys change nothing, yet succeed.
  ASSERT_TRUE(files_.update_microsoft_account(uuid("ffffffffffffffffffffffffffffffff"),
                                              microsoft("X", kA)));
  ASSERT_TRUE(files_.delete_microsoft_account(uuid("ffffffffffffffffffffffffffffffff")));
  EXPECT_EQ(files_.load_microsoft_accounts()->size(), 4u);

  // add drops both kB entries and appends the new one at the end.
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
  // Two Alex profiles on different roots and Sam on the first root; account() leaves the sample's
  // profile id, so all three share it.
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
  // Only the entry with the same root and name went; kB differs by root and kC by name, and the
  // new entry is last.
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"00000000-0000-0000-0000-000000000002",
                                                     "00000000-0000-0000-0000-000000000003",
                                                     "00000000-0000-0000-0000-00000000000a"}));
  EXPECT_EQ(files_.get_yggdrasil_account(uuid(kC))->profile.name, "Sam");
  EXPECT_EQ(files_.get_yggdrasil_account(uuid(kA)).error(), AccountError::not_found(uuid(kA)));
  // The stored entry takes the given identifier, even a different one.
  ASSERT_TRUE(files_.update_yggdrasil_account(uuid(kC), account(kA, "http://one", "Sammy")));
  // kA is found now because the stored entry took the given account whole, identifier included.
  EXPECT_EQ(files_.get_yggdrasil_account(uuid(kA))->profile.name, "Sammy");
  ASSERT_TRUE(files_.delete_yggdrasil_account(uuid(kB)));
  EXPECT_EQ(identifiers(), (std::vector<std::string>{"00000000-0000-0000-0000-000000000001",
                                                     "00000000-0000-0000-0000-00000000000a"}));
}

// Eight threads each add four distinct accounts to two files and rewrite the Microsoft list after
// each add. If the per-file lock were not held from load to save, two changes could load the same
// list and one entry would be lost; each file must end with 32.
TEST_F(AccountFilesTest, ChangesMadeAtTheSameTimeLoseNoEntry) {
  constexpr int kThreads = 8;
  constexpr int kEach = 4;
  auto id = [](int thread, int n) {
    // Unique per pair: thread 3, n 2 gives 00000003-0000-0000-0000-000000000002.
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
