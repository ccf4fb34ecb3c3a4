// The browser sign-in through --headless against the fake Microsoft services named in the data
// root's endpoints.json: the address the launcher hands out, the replies it refuses and the one
// it takes.
#include <gtest/gtest.h>

#include "launcher_run.hpp"
#include "shared/base64.hpp"
#include "shared/digest.hpp"
#include "support/fake_microsoft.hpp"
#include "support/scoped_env.hpp"

namespace brask {
namespace {

namespace fake = testing::fake_microsoft;
using fake::param;

std::string login_command(std::string_view name) { return "plugin:account|" + std::string(name); }

class Launcher {
 public:
  // The child starts at once, so any endpoints file must be in the data root before a Launcher is
  // built.
  explicit Launcher(const testing::TempDir& dir)
      : process_({testing::launcher_binary(), "--headless"}, env(dir)) {}

  // Sends a call and waits for its answer line.
  Json call(int id, std::string_view name, const Json& args = Json::object()) {
    return testing::call_and_wait(process_, id, login_command(name), args);
  }
  // Closing input lets the launcher reach end of input and exit; unlike read_run(ChildProcess),
  // the real exit code from wait is kept.
  testing::Run finish() {
    process_.close_input();
    int code = process_.wait();
    std::string out;
    for (const auto& line : process_.out_lines()) out += line + "\n";
    return testing::read_run({code, out, process_.err()});
  }

 private:
  static testing::Environment env(const testing::TempDir& dir) {
    auto env = testing::launcher_env(dir.path());
    // Assignment overwrites, so the proxy entries from without_proxies replace whatever
    // launcher_env set for the same keys.
    for (const auto& [key, value] : testing::ScopedEnv::without_proxies()) env[key] = value;
    return env;
  }
  testing::ChildProcess process_;
};

TEST(MicrosoftLogin, BrowserSignInTakesOnlyItsOwnReply) {
  testing::TempDir dir;
  testing::FakeMicrosoft services;
  services.write_endpoints(dir / "home/.brask");
  Launcher launcher(dir);

  Json url = launcher.call(1, "cmd_microsoft_browser_login_url");
  ASSERT_EQ(url["ok"], true) << url;
  std::string address = url["value"];
  EXPECT_TRUE(
      address.starts_with(services.http().url("/identity/consumers/oauth2/v2.0/authorize?")))
      << address;
  // The state and challenge from the handed-out address are reused below, both to build the
  // accepted reply and to check the verifier.
  std::string state = param(address, "state");
  std::string challenge = param(address, "code_challenge");
  ASSERT_FALSE(state.empty()) << address;
  ASSERT_FALSE(challenge.empty()) << address;
  EXPECT_EQ(param(address, "code_challenge_method"), "S256");

  const std::string callback = "brask-launcher://oauth2/microsoft/callback";
  // Call 2 has the right callback path but a forged state; call 3 has the real state but another
  // path. Both must be refused with the same error.
  Json wrong_state = launcher.call(2, "cmd_spawn_microsoft_login_task",
                                   {{"code", "M.C5-code"},
                                    {"channel", "__CHANNEL__:2"},
                                    {"state", "forged"},
                                    {"callbackUrl", callback + "?code=M.C5-code&state=forged"}});
  Json wrong_path = launcher.call(3, "cmd_spawn_microsoft_login_task",
                                  {{"code", "M.C5-code"},
                                   {"channel", "__CHANNEL__:3"},
                                   {"state", state},
                                   {"callbackUrl", "brask-launcher://oauth2/elsewhere?code=M.C5"}});
  for (const auto& refused : {wrong_state, wrong_path}) {
    EXPECT_EQ(refused["error"], (Json{{"kind", "InvalidLoginCallback"}})) << refused;
  }
  // No request has reached the fake services yet, so neither refusal redeemed the code.
  EXPECT_TRUE(services.http().requests().empty()) << "a refused reply sends nothing";

  Json signed_in = launcher.call(4, "cmd_spawn_microsoft_login_task",
                                 {{"code", "M.C5-code"},
                                  {"channel", "__CHANNEL__:4"},
                                  {"state", state},
                                  {"callbackUrl", callback + "?code=M.C5-code&state=" + state}});
  // The answer to call 4 was already read by call; finish then collects the logs and protocol
  // lines for the checks that follow.
  auto run = launcher.finish();
  EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
  ASSERT_EQ(signed_in["ok"], true) << signed_in;
  EXPECT_EQ(signed_in["value"]["profile"]["uuid"], "069a79f4-44e9-4726-a5be-fca90e38aaf5");

  // Exactly one token request must arrive, with the code from call 4.
  auto redeemed = services.http().requests_to(fake::kTokenPath);
  ASSERT_EQ(redeemed.size(), 1u);
  EXPECT_TRUE(
      redeemed[0].body.starts_with("client_id=5c7e2b0f-1d3c-4e6a-8b7f-a2c6e0d4f815"
                                   "&grant_type=authorization_code&code=M.C5-code&"))
      << redeemed[0].body;
  // The verifier sent to the token endpoint, hashed with SHA-256 and base64url-encoded without
  // padding, must equal the challenge from the address.
  std::string verifier = param(redeemed[0].body, "code_verifier");
  shared::Digest digest(shared::DigestKind::Sha256);
  digest.update(verifier);
  EXPECT_EQ(shared::base64url_encode_unpadded(digest.finish_bytes()), challenge);

  std::vector<std::string> jobs;
  // Unlike Run::jobs, this keeps every channel-4 line, so the expected list also checks that each
  // step was reported once, in order.
  for (const auto& line : run.protocol) {
    if (line.contains("channel") && line["channel"] == 4) jobs.push_back(line["message"]["job"]);
  }
  EXPECT_EQ(jobs, (std::vector<std::string>{"Prepare", "RedeemAccessToken", "XboxAuthenticate",
                                            "XstsAuthenticate", "MinecraftAuthenticate",
                                            "GetProfile", "SaveAccount"}));
  std::string stored = testing::read_text(dir / "home" / ".brask" / "accounts" / "microsoft.json");
  // The raw refresh token must not appear in the stored accounts file.
  EXPECT_EQ(stored.find(fake::kRefreshToken), std::string::npos) << "tokens are stored sealed";
  // No log line may contain the code, state, verifier or either token.
  for (const auto& line : run.logs) {
    for (std::string_view secret :
         {std::string_view("M.C5-code"), std::string_view(state), std::string_view(verifier),
          fake::kAccessToken, fake::kMinecraftToken}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace brask
