// The native build has no TLS: https URLs are refused before any connection.
#include "Tls.h"

#include "SysUtils.h"

namespace net {

void RequireTls() { throw Exception("https URLs are not supported in this build"); }

std::unique_ptr<TStream> StartTls(std::unique_ptr<TStream>, const std::string &) {
  RequireTls();
  return nullptr; // not reached
}

} // namespace net
