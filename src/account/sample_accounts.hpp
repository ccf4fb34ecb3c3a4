#pragma once

// Accounts of every kind with every optional part, for the tests of the stored forms.

#include "account/records.hpp"

namespace brask::account::samples {

inline Uuid uuid(std::string_view text) { return *shared::parse_uuid(text); }

// Two skins, one cape.
inline MicrosoftAccount microsoft() {
  MicrosoftAccount a;
  a.refresh_token = "M.R3_refresh";
  a.minecraft_access_token = "eyJhbGciOi.access";
  a.expires_at = 1700000000;
  a.profile.profile_name = "Steve";
  a.profile.uuid = uuid("069a79f444e94726a5befca90e38aaf5");
  a.profile.skins = {{"s1", "ACTIVE", "k1", "http://127.0.0.1/s1.png", "CLASSIC"},
                     {"s2", "INACTIVE", "k2", "data:image/png;base64,AAAA", "SLIM"}};
  a.profile.capes = {{"Migrator", "c1", "ACTIVE", "http://127.0.0.1/c1.png"}};
  return a;
}

// No skin.
inline OfflineAccount offline() {
  return OfflineAccount{"Steve", uuid("069a79f444e94726a5befca90e38aaf5"), std::nullopt};
}

// Two properties (one unsigned), two textures (one with metadata).
inline YggdrasilAccount yggdrasil() {
  YggdrasilAccount a;
  a.api_root = "http://127.0.0.1:8080/api/yggdrasil";
  a.username = "alex@example.org";
  a.access_token = "ygg-access";
  a.client_token = "ygg-client";
  a.identifier = uuid("b50ad385-829d-3141-a216-7e7d7539ba7f");
  a.profile.id = uuid("853c80ef3c3749fdaa49938b674adae6");
  a.profile.name = "Alex";
  a.profile.properties =
      std::vector<ProfileProperty>{{"textures", "eyJ0", "sig"}, {"uploadableTextures", "skin", {}}};
  a.textures["SKIN"] = Texture{"data:image/png;base64,AAAA", TextureMetadata{{"model", "slim"}}};
  a.textures["CAPE"] = Texture{"http://127.0.0.1/cape.png", std::nullopt};
  a.added_at = 1700000000123;
  return a;
}

}  // namespace brask::account::samples
