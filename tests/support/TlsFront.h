// A TLS front for the scriptable test server: a Linux process
// (tls_front.py) that Wine starts from the test, listening on loopback with
// one port per test certificate and passing every decrypted connection on to
// the plain test server. The certificates come from tests/tls/make-test-certs;
// their CA is in the Wine prefix's trusted roots (the tls_certs fixture).
//   good       localhost, from the trusted CA
//   untrusted  localhost, from a CA that is not trusted
//   wrongname  other-host.example, from the trusted CA
//   expired    localhost, from the trusted CA, valid only in 2001
// A name with "-abrupt" (e.g. "good-abrupt") passes the server's close on as
// a bare end of the connection, without the TLS close_notify; one with
// "-askcert" asks the client for a certificate (and takes none); one with
// "-then" and another name (e.g. "good-thenuntrusted") shows its certificate
// to the first connection only and the other one to every later connection.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testhttp {

class TTlsFront {
public:
  /// Starts the front before the server on Backend, with one port for each
  /// of Certs, and waits until all of them listen. Raises Exception when it
  /// does not start in time.
  TTlsFront(uint16_t Backend, const std::vector<std::string> &Certs);
  /// Tells the front to stop (it also stops by itself after a while).
  ~TTlsFront();
  TTlsFront(const TTlsFront &) = delete;
  TTlsFront &operator=(const TTlsFront &) = delete;

  /// "https://<Host>:<port of Cert>" followed by Path.
  std::string Url(const std::string &Cert, const std::string &Path,
                  const std::string &Host = "localhost") const;
  /// How many connections the port of Cert has accepted so far, each logged
  /// as it is accepted (before its handshake).
  int Connections(const std::string &Cert) const;

private:
  std::string FPortsFile, FStopFile, FLogFile;
  std::map<std::string, uint16_t> FPorts;
};

} // namespace testhttp
