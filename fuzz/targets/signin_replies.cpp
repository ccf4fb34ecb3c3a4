// The replies of the sign-in services: Microsoft's device code and token replies, Xbox Live's
// and the game service's, and those of authentication servers of the Yggdrasil protocol.
//
// Parser sources (for the coverage figure): src/shared/strict_json.cpp

#include <array>
#include <string_view>

#include "account/records.hpp"
#include "account/wire_records.hpp"
#include "fuzz_target.hpp"
#include "shared/strict_json.hpp"

namespace brask::fuzz::signin_replies_target {

using namespace brask::account;

template <class Reply>
void read_reply(std::string_view body) {
  (void)brask::shared::read_json_text<Reply>(body);
}

constexpr std::array kReaders = {
    &read_reply<microsoft::DeviceCodeResponse>,
    &read_reply<microsoft::DeviceCodePollResult>,
    &read_reply<microsoft::GetAccessTokenResult>,
    &read_reply<microsoft::XboxAuthBody>,
    &read_reply<microsoft::XSTSAuthBody>,
    &read_reply<microsoft::MinecraftAuthBody>,
    &read_reply<yggdrasil::YggdrasilServerInfo>,
    &read_reply<yggdrasil::AuthResponse>,
    &read_reply<yggdrasil::RefreshResponse>,
    // The game profile with its skins and capes.
    &read_reply<microsoft::Profile>,
};

// The input: a byte choosing the reply, then its body.
int test_one_input(const std::uint8_t* data, std::size_t size) {
  brask::fuzz::InputParts input(brask::fuzz::as_text(data, size));
  kReaders[input.choice() % kReaders.size()](input.rest());
  return 0;
}

}  // namespace brask::fuzz::signin_replies_target

BRASK_FUZZ_TARGET(signin_replies);
