#pragma once
// The content-security policy sent with every HTML page of the front end.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolv::shell {

// The `asset:` and `ipc:` tokens stay (they serve nothing here); no loopback HTTP origin is listed, so no page
// script can reach a local server. This is the policy while the user allows remote images; otherwise `https:` is
// not among the image sources, so a blocked image cannot be fetched whatever the page does.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self' asset:; img-src 'self' asset: data: blob: https:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self' ipc:";

// The path (without query and fragment) a request of the `tolv` scheme asks for, when it asks the host
// "localhost"; none for any other host, port or user (a protocol-relative "//evil.example/x.js" in a page becomes
// "tolv://evil.example/x.js").
std::optional<std::string_view> app_request_path(std::string_view uri);

// The policy with the page's script hashes appended to `script-src`, each after one space, and `https:` among the
// image sources only when remote images are allowed.
std::string content_security_policy(std::span<const std::string_view> script_hashes, bool allow_remote_images = false);

}  // namespace tolv::shell
