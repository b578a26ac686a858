#pragma once
// The test build's online service: never the release address. With TOLV_E2E_ZARN_URL (an https address on
// 127.0.0.1) and TOLV_E2E_ZARN_ROOTS (a PEM file of the certificates to trust) it is a fake service run by the
// test; otherwise a closed port on this machine. Nothing here opens a browser: the test plays the browser.
#include "zarn_auth/service_config.hpp"

namespace tolv::e2e {

// The service configuration for start-up. A bad address or an unreadable certificate file ends the program with a
// message.
zarn_auth::ServiceConfig test_service_from_env();

}  // namespace tolv::e2e
