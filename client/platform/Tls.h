// TLS for https URLs: a stream that runs the system's own TLS stack over
// another stream, with the server's certificate checked by the system. The
// Windows build uses Schannel (Tls_win.cpp); the native build has no TLS and
// refuses (Tls_posix.cpp).
#pragma once

#include <memory>
#include <string>

#include "Socket.h"

namespace net {

/// Default port of an https URL.
constexpr int DefaultHttpsPort = 443;

/// Returns when this build can make TLS sessions; raises Exception "https URLs
/// are not supported in this build" otherwise (the native build).
void RequireTls();

/// Starts a TLS session over Inner (a connected stream) for the server Host,
/// which is sent as the server name and which the server's certificate must
/// name. The certificate chain must end in a root that the system trusts, and
/// every certificate in it must be valid now; there is no way to skip these
/// checks. Returns a stream that reads and writes the plain bytes of the
/// session; its Read returns 0 only when the server has ended the session in
/// an orderly way (a connection that ends without it raises, so a cut-off body
/// is never taken for a whole one).
/// Raises Exception with a text naming the cause: untrusted or invalid
/// certificate, wrong host name, handshake failure or alert, broken
/// connection; in the native build the text of RequireTls.
std::unique_ptr<TStream> StartTls(std::unique_ptr<TStream> Inner, const std::string &Host);

} // namespace net
