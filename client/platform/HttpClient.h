// A small HTTP/1.1 client: one GET per call over a fresh connection, the body
// handed to a sink piece by piece as it arrives. http:// over a plain socket;
// https:// (Windows build) over the system's TLS with the server's certificate
// checked by the system, under the same HTTP code. Every failure raises
// Exception with a text that names its cause; a failure of the connection
// itself raises ETransportError, which tells a network that failed from a
// server that answered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Socket.h"
#include "SysUtils.h"

/// A transfer that failed on the way: the host could not be resolved or
/// reached, the connection broke, fell silent or ended before the answer was
/// whole. Every other failure of a GET is the server's answer (a status, a
/// redirect, a header or framing that breaks the rules) or the caller's own.
class ETransportError : public Exception {
public:
  using Exception::Exception;
};

/// The parts of an http URL the client uses.
struct THttpUrl {
  std::string Scheme; // lower case: "http" or "https"
  std::string Host;   // without the brackets of an IPv6 literal
  uint16_t Port = 80;
  std::string Path;     // path and query as written, "/" when empty
  std::string HostText; // the value of the "Host" header
};

/// Splits URL (port 80 for http, 443 for https, unless it names one); raises
/// Exception for a text that is no http or https URL or
/// whose port is not a number from 1 to 65535.
THttpUrl ParseHttpUrl(const std::string &URL);

/// True when URL names the https scheme (any letter case).
bool IsHttpsUrl(const std::string &URL);

/// The request line's target for a path and query as written: every byte
/// that a target cannot hold (a blank, a control character, a byte from 0x80
/// up, or one of the few characters URIs exclude, such as '"', '<', '\' or
/// '{') becomes "%XX" of that same byte, upper-case hex; every other byte,
/// and each "%" that starts an escape of two hex digits, stays as written.
/// A "%" that starts none becomes "%25".
std::string RequestTarget(const std::string &PathAndQuery);

/// What the client sends beyond the fixed headers.
struct THttpRequest {
  /// Above 0: the header "Range: bytes=N-" asks for the body from byte N.
  int64_t ContentRangeStart = 0;
  /// With a range, and when not empty: sent as "If-Range", so that the
  /// server sends the rest only of the version that this value names (an
  /// entity tag or a date), and the whole file otherwise.
  std::string IfRange;
};

/// The answer's status and headers, set before its body is read.
struct THttpResponse {
  int StatusCode = 0;
  std::string ResponseText; // the status line, e.g. "HTTP/1.1 404 Not Found"
  std::vector<std::pair<std::string, std::string>> Headers;
  /// The length that frames the body: "Content-Length" (blanks around it
  /// ignored), -1 when it is missing or the body is sent chunked. Set when
  /// the body is about to be read: a value that is no decimal count, or
  /// values that disagree, fail the answer instead.
  int64_t ContentLength = -1;

  /// The value of the first header of that name (any letter case); empty
  /// when there is none.
  std::string Header(const std::string &Name) const;
  bool HasHeader(const std::string &Name) const;
  /// What names this version of the body for "If-Range": the "ETag" when it
  /// is a strong entity tag, else "Last-Modified"; empty when there is
  /// neither (or its value holds a control character).
  std::string Validator() const;
};

/// The value of a "Content-Range" header of a partial answer.
struct THttpByteRange {
  int64_t First = 0; // the body's first byte in the whole file
  int64_t Last = 0;  // its last byte
  int64_t Total = 0; // the whole file's length
};

/// Reads "bytes FIRST-LAST/TOTAL" (the unit in any letter case) with
/// FIRST <= LAST < TOTAL; false for any other value, an unknown total too.
bool ParseContentRange(const std::string &Value, THttpByteRange &Range);

class THttpClient;
/// Sender, the announced body length (0 when none).
using TWorkBeginEvent = std::function<void(THttpClient *Sender, int64_t AWorkCountMax)>;
/// Sender, the body bytes of this answer received so far.
using TWorkEvent = std::function<void(THttpClient *Sender, int64_t AWorkCount)>;
/// Receives each piece of the body, in order, before OnWork reports it.
using TBodySink = std::function<void(const char *Data, size_t Size)>;

class THttpClient {
public:
  virtual ~THttpClient() = default;
  THttpRequest Request;
  THttpResponse Response;
  /// Fired once when a non-empty body of a successful answer starts.
  TWorkBeginEvent OnWorkBegin;
  /// Fired after each piece of that body has gone to the sink.
  TWorkEvent OnWork;
  int ConnectTimeoutMs = net::DefaultConnectTimeoutMs;
  /// The longest wait for any byte of the answer.
  int ReadTimeoutMs = net::DefaultReadTimeoutMs;

  /// GETs URL over a new connection ("Connection: close") and hands the body
  /// to Sink. Succeeds only for a 2xx answer without "Location" whose body
  /// arrived whole; raises otherwise, after the sink has received every body
  /// byte that arrived: ETransportError when the connection failed, Exception
  /// for everything else. The answer must keep the framing rules: a status of
  /// exactly three digits, at most 10 interim (1xx) answers, 64 KiB of header
  /// lines in all, "Transfer-Encoding" only "chunked", "Content-Length" one
  /// decimal count. Errors raised by the sink or an event handler pass
  /// through unchanged.
  void Get(const std::string &URL, const TBodySink &Sink);
  /// Get into a string, which holds the bytes received also on a failure.
  void Get(const std::string &URL, std::string &Body);

  /// The request text for Url with the current Request settings.
  std::string RequestText(const THttpUrl &Url) const;
  /// Reads one answer from Stream by the rules of Get (status, headers,
  /// framing, notifications). Raises as Get does.
  void ReadResponse(TStream &Stream, const TBodySink &Sink);

protected:
  /// Opens the transport for Url; raises for a scheme it cannot serve.
  virtual std::unique_ptr<TStream> OpenStream(const THttpUrl &Url);
};
