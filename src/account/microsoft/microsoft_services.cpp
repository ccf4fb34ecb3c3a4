#include "account/microsoft/microsoft_services.hpp"

namespace brask::account::microsoft {

// Looks up the client id setting, with `kDefaultClientId` as its default.
std::string client_id() { return http::endpoint(kClientIdSetting, kDefaultClientId); }

}  // namespace brask::account::microsoft
