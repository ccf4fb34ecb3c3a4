/*
 * Fills the fixed AppContext the shell is built with: names, version, identifier, content security
 * policy, embedded page, capabilities, link schemes, opener patterns and updater settings.
 */
#include "app/context.hpp"

#include <fmt/format.h>

#include "app/capabilities.hpp"

namespace brask::app {

AppContext generate_context() {
  AppContext c;
  c.product_name = "Brask Launcher";
  c.package_name = kPackageName;
  c.version = "0.1.0-alpha.2";
  c.identifier = kIdentifier;
  c.description = "A Minecraft Launcher";
  // Five placeholders, all in img-src: the two image CDNs, the skin texture host under http and
  // https, then the catalogue mirror.
  c.content_security_policy = fmt::format(
      "default-src 'self' ipc: http://ipc.localhost; "
      "img-src 'self' asset: http://asset.localhost data: {} {} http://{} https://{} {}; "
      "style-src 'self' 'unsafe-inline'; "
      "media-src 'self' asset: http://asset.localhost; "
      "object-src 'none'; base-uri 'self'; form-action 'none'; "
      "navigate-to 'self'",
      kModrinthImageCdn, kCurseForgeImageCdn, kSkinTextureHost, kSkinTextureHost, kCatalogueMirror);
  c.assets = page_assets();
  c.capabilities = capability_list();
  c.deep_link_schemes = {"brask-launcher"};
  c.opener_url_patterns = {"mailto:*", "tel:*", "http://*", "https://*"};
  // Concatenated, not formatted, so the doubled braces stay literally in the endpoint, as the
  // context test expects.
  c.updater.endpoints = {std::string(kUpdateBaseUrl) +
                         "/v1/stable/{{target}}/{{arch}}/{{current_version}}"};
  c.updater.pubkey = kUpdaterPubkey;
  return c;
}

}  // namespace brask::app
