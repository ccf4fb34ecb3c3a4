// The replies of the sign-in services: Microsoft's device code and token replies, Xbox Live's
// and the game service's, and those of authentication servers of the Yggdrasil protocol.
//
// Parser sources (for the coverage figure): src/account/records.cpp

#include "account/records.hpp"
#include "account/wire_records.hpp"
#include "fuzz_target.hpp"
#include "shared/strict_json.hpp"

// The input: a byte choosing the reply, then its body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brask::account;
  using brask::shared::read_json_text;
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  auto choice = input.choice() % 10;
  auto body = input.rest();
  switch (choice) {
    case 0:
      (void)read_json_text<microsoft::DeviceCodeResponse>(body);
      break;
    case 1:
      (void)read_json_text<microsoft::DeviceCodePollResult>(body);
      break;
    case 2:
      (void)read_json_text<microsoft::GetAccessTokenResult>(body);
      break;
    case 3:
      (void)read_json_text<microsoft::XboxAuthBody>(body);
      break;
    case 4:
      (void)read_json_text<microsoft::XSTSAuthBody>(body);
      break;
    case 5:
      (void)read_json_text<microsoft::MinecraftAuthBody>(body);
      break;
    case 6:
      (void)read_json_text<yggdrasil::YggdrasilServerInfo>(body);
      break;
    case 7:
      (void)read_json_text<yggdrasil::AuthResponse>(body);
      break;
    case 8:
      (void)read_json_text<yggdrasil::RefreshResponse>(body);
      break;
    default:
      // The game profile with its skins and capes.
      (void)read_json_text<microsoft::Profile>(body);
      break;
  }
  return 0;
}
