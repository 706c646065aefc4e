// TLS client over Schannel (SSPI). Schannel does the handshake and the record
// layer; the server's certificate is checked here, explicitly, by the
// system's chain engine and its SSL policy with the URL's host name, so the
// check is the same on every Windows version and under Wine (whose Schannel
// leaves validation to its callers).
#include "Tls.h"

#define SECURITY_WIN32
#include <windows.h>

#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "SysUtils.h"

namespace net {
namespace {

/// How many bytes one read from the connection asks for during the handshake.
constexpr size_t ReadChunk = 16 * 1024;
/// ... and once the session stands: many records per read, because every
/// read is a system call (under Wine two round trips to its server).
constexpr size_t RecordReadChunk = 1024 * 1024;
/// A handshake message larger than this is refused (a broken or hostile peer).
constexpr size_t MaxHandshakeBuffer = 256 * 1024;
/// A server asks for a client certificate once per handshake; asking again
/// would repeat the same step forever.
constexpr int MaxCredentialRequests = 1;
/// Protocol version offered: TLS 1.2, which every Windows from 7 on and every
/// current server speak. Naming it enables it where it is off by default;
/// older versions are never offered, and TLS 1.3 would need the newer
/// credential structure that older systems do not have.
constexpr DWORD EnabledProtocols = SP_PROT_TLS1_2_CLIENT;
/// Content types of TLS records, in their clear header: alert, and the range
/// of all types (change_cipher_spec to heartbeat).
constexpr unsigned char AlertRecord = 21;
constexpr unsigned char FirstRecordType = 20;
constexpr unsigned char LastRecordType = 24;
/// Context requirements of the session (ISC_REQ_*).
constexpr ULONG ContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                               ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                               ISC_REQ_EXTENDED_ERROR;

std::string Hex(DWORD Code) {
  char Buf[16];
  snprintf(Buf, sizeof Buf, "0x%08lX", static_cast<unsigned long>(Code));
  return Buf;
}

/// Words for the statuses that a failed handshake commonly gives, for systems
/// that have no message text for them.
const char *KnownStatusText(DWORD Code) {
  switch (Code) {
  case DWORD(SEC_E_ILLEGAL_MESSAGE):
    return "the server sent a message that is not valid TLS, or an alert";
  case DWORD(SEC_E_ALGORITHM_MISMATCH):
  case DWORD(SEC_E_UNSUPPORTED_FUNCTION):
    return "the server offers no protocol version or cipher that this client accepts";
  case DWORD(SEC_E_INTERNAL_ERROR):
    return "the TLS layer reported an error (an alert or a broken message)";
  case DWORD(SEC_E_DECRYPT_FAILURE):
  case DWORD(SEC_E_MESSAGE_ALTERED):
    return "a TLS record could not be decrypted or was altered";
  case DWORD(SEC_E_INVALID_TOKEN):
    return "the server's answer is not valid TLS";
  default:
    return nullptr;
  }
}

/// The system's text for a security or certificate status, with its code.
std::string StatusText(DWORD Code) {
  char Buf[512] = {};
  DWORD N = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           Code, 0, Buf, sizeof Buf, nullptr);
  while (N > 0 &&
         (Buf[N - 1] == '\r' || Buf[N - 1] == '\n' || Buf[N - 1] == ' ' || Buf[N - 1] == '.'))
    --N;
  const char *Known = KnownStatusText(Code);
  std::string Text = N > 0 ? std::string(Buf, N) : Known ? Known : "error";
  return Text + " (" + Hex(Code) + ")";
}

[[noreturn]] void Fail(const std::string &Host, const std::string &What) {
  throw Exception("HTTPS connection to " + Host + " failed: " + What);
}

/// Plain words for the certificate failures a user can act on.
std::string CertificateText(DWORD Code) {
  switch (Code) {
  case DWORD(CERT_E_UNTRUSTEDROOT):
    return "the server's certificate is not trusted: its chain ends in a root certificate "
           "that this computer does not trust";
  case DWORD(CERT_E_CHAINING):
  case DWORD(CERT_E_UNTRUSTEDCA):
    return "the server's certificate is not trusted: no chain to a trusted root certificate";
  case DWORD(CERT_E_CN_NO_MATCH):
    return "the server's certificate is for another host name";
  case DWORD(CERT_E_EXPIRED):
    return "the server's certificate has expired or is not yet valid";
  case DWORD(CERT_E_WRONG_USAGE):
    return "the server's certificate is not meant for a web server";
  case DWORD(CERT_E_REVOKED):
    return "the server's certificate has been revoked";
  default:
    return "the server's certificate was rejected: " + StatusText(Code);
  }
}

/// Plain words for the faults of a certificate chain (CERT_TRUST_* bits).
std::string ChainText(DWORD Fault) {
  if (Fault & CERT_TRUST_IS_NOT_TIME_VALID) return CertificateText(DWORD(CERT_E_EXPIRED));
  if (Fault & CERT_TRUST_IS_REVOKED) return CertificateText(DWORD(CERT_E_REVOKED));
  if (Fault & CERT_TRUST_IS_NOT_SIGNATURE_VALID)
    return "the server's certificate chain has a signature that is not valid";
  if (Fault & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return CertificateText(DWORD(CERT_E_WRONG_USAGE));
  if (Fault & CERT_TRUST_IS_UNTRUSTED_ROOT) return CertificateText(DWORD(CERT_E_UNTRUSTEDROOT));
  if (Fault & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_CYCLIC))
    return CertificateText(DWORD(CERT_E_CHAINING));
  return "the server's certificate chain is not valid (status " + Hex(Fault) + ")";
}

std::wstring Widen(const std::string &S) {
  if (S.empty()) return {};
  int N = MultiByteToWideChar(CP_ACP, 0, S.data(), int(S.size()), nullptr, 0);
  std::wstring W(size_t(N), L'\0');
  MultiByteToWideChar(CP_ACP, 0, S.data(), int(S.size()), &W[0], N);
  return W;
}

// --- RAII for the handles of one session ---

struct TCredentials {
  CredHandle H{};
  bool Valid = false;
  ~TCredentials() {
    if (Valid) FreeCredentialsHandle(&H);
  }
};

struct TContext {
  CtxtHandle H{};
  bool Valid = false;
  ~TContext() {
    if (Valid) DeleteSecurityContext(&H);
  }
};

struct TCertContext {
  PCCERT_CONTEXT P = nullptr;
  ~TCertContext() {
    if (P) CertFreeCertificateContext(P);
  }
};

struct TChainContext {
  PCCERT_CHAIN_CONTEXT P = nullptr;
  ~TChainContext() {
    if (P) CertFreeCertificateChain(P);
  }
};

/// An output token that Schannel allocated (ISC_REQ_ALLOCATE_MEMORY).
struct TOutToken {
  SecBuffer Buf{0, SECBUFFER_TOKEN, nullptr};
  SecBufferDesc Desc{SECBUFFER_VERSION, 1, &Buf};
  ~TOutToken() {
    if (Buf.pvBuffer) FreeContextBuffer(Buf.pvBuffer);
  }
};

class TSchannelStream : public TStream {
public:
  TSchannelStream(std::unique_ptr<TStream> Inner, const std::string &Host)
      : FInner(std::move(Inner)), FHost(Host) {
    AcquireCredentials();
    Handshake(true);
    VerifyServer();
    QuerySizes();
  }

  /// Fills Buf with every record that has arrived; waits for the connection
  /// only while nothing has been read.
  size_t Read(char *Buf, size_t Size) override {
    size_t Done = 0;
    while (Done < Size) {
      if (FPlainPos == FPlain.size() && (FClosed || !DecryptSome(Done == 0))) break;
      if (FPlainPos == FPlain.size()) break; // the session has ended
      size_t N = std::min(Size - Done, FPlain.size() - FPlainPos);
      memcpy(Buf + Done, FPlain.data() + FPlainPos, N);
      FPlainPos += N;
      Done += N;
    }
    return Done;
  }

  void Write(const char *Buf, size_t Size) override {
    std::vector<char> Record;
    while (Size > 0) {
      size_t N = std::min<size_t>(Size, FSizes.cbMaximumMessage);
      Record.resize(FSizes.cbHeader + N + FSizes.cbTrailer);
      memcpy(Record.data() + FSizes.cbHeader, Buf, N);
      SecBuffer Bufs[4] = {
          {FSizes.cbHeader, SECBUFFER_STREAM_HEADER, Record.data()},
          {ULONG(N), SECBUFFER_DATA, Record.data() + FSizes.cbHeader},
          {FSizes.cbTrailer, SECBUFFER_STREAM_TRAILER, Record.data() + FSizes.cbHeader + N},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc Desc{SECBUFFER_VERSION, 4, Bufs};
      SECURITY_STATUS S = EncryptMessage(&FContext.H, 0, &Desc, 0);
      if (S != SEC_E_OK) Fail(FHost, "TLS encryption failed: " + StatusText(DWORD(S)));
      FInner->Write(Record.data(), Bufs[0].cbBuffer + Bufs[1].cbBuffer + Bufs[2].cbBuffer);
      Buf += N;
      Size -= N;
    }
  }

private:
  void AcquireCredentials() {
    SCHANNEL_CRED Cred{};
    Cred.dwVersion = SCHANNEL_CRED_VERSION;
    Cred.grbitEnabledProtocols = EnabledProtocols;
    // The chain and the name are checked in VerifyServer, by the system, for
    // every session; no client certificate is offered.
    Cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp Expiry;
    SECURITY_STATUS S =
        AcquireCredentialsHandleA(nullptr, const_cast<char *>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                  nullptr, &Cred, nullptr, nullptr, &FCred.H, &Expiry);
    if (S != SEC_E_OK)
      Fail(FHost, "the system's TLS support is not available: " + StatusText(DWORD(S)));
    FCred.Valid = true;
  }

  void QuerySizes() {
    SECURITY_STATUS S = QueryContextAttributesA(&FContext.H, SECPKG_ATTR_STREAM_SIZES, &FSizes);
    if (S != SEC_E_OK) Fail(FHost, "the TLS session gave no sizes: " + StatusText(DWORD(S)));
  }

  /// Sends what Schannel produced for the peer, if anything.
  void SendToken(const TOutToken &Out) {
    if (Out.Buf.pvBuffer && Out.Buf.cbBuffer > 0)
      FInner->Write(static_cast<const char *>(Out.Buf.pvBuffer), Out.Buf.cbBuffer);
  }

  /// Reads more from the connection into FIncoming; raises at its end.
  void ReadMore(const char *During) {
    size_t Old = FIncoming.size();
    FIncoming.resize(Old + ReadChunk);
    size_t N = FInner->Read(FIncoming.data() + Old, ReadChunk);
    FIncoming.resize(Old + N);
    if (N == 0) Fail(FHost, std::string("the server closed the connection ") + During);
  }

  /// Keeps only the last Extra bytes of FIncoming (data past the last message).
  void KeepExtra(const SecBuffer &B) {
    if (B.BufferType == SECBUFFER_EXTRA && B.cbBuffer > 0 && B.cbBuffer <= FIncoming.size())
      FIncoming.erase(FIncoming.begin(), FIncoming.end() - B.cbBuffer);
    else
      FIncoming.clear();
  }

  /// Runs the handshake until the session stands. First: a new session, else
  /// the continuation that the server asked for after it (FIncoming holds its
  /// message).
  void Handshake(bool First) {
    SECURITY_STATUS S = SEC_I_CONTINUE_NEEDED;
    ULONG Attrs = 0;
    if (First) {
      TOutToken Out;
      S = InitializeSecurityContextA(&FCred.H, nullptr, const_cast<char *>(FHost.c_str()),
                                     ContextFlags, 0, 0, nullptr, 0, &FContext.H, &Out.Desc, &Attrs,
                                     nullptr);
      if (S == SEC_I_CONTINUE_NEEDED || S == SEC_E_OK) FContext.Valid = true;
      if (S != SEC_I_CONTINUE_NEEDED)
        Fail(FHost, "the TLS handshake could not start: " + StatusText(DWORD(S)));
      SendToken(Out);
    }
    // A new session reads the server's first answer; a continuation starts
    // with what it has (possibly nothing) and reads only when told to.
    bool NeedInput = First;
    int CredentialRequests = 0;
    for (;;) {
      if (NeedInput) {
        if (FIncoming.size() > MaxHandshakeBuffer)
          Fail(FHost, "the server's handshake message is too large");
        ReadMore("during the TLS handshake");
        // FIncoming starts at a record here; say plainly when it is none.
        const unsigned char Type = static_cast<unsigned char>(FIncoming[0]);
        if (Type < FirstRecordType || Type > LastRecordType)
          Fail(FHost, "the server does not answer in TLS (a plain http server?)");
      }
      SecBuffer In[2] = {{ULONG(FIncoming.size()), SECBUFFER_TOKEN, FIncoming.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc InDesc{SECBUFFER_VERSION, 2, In};
      TOutToken Out;
      S = InitializeSecurityContextA(&FCred.H, &FContext.H, const_cast<char *>(FHost.c_str()),
                                     ContextFlags, 0, 0, &InDesc, 0, nullptr, &Out.Desc, &Attrs,
                                     nullptr);
      if (S == SEC_E_INCOMPLETE_MESSAGE) {
        NeedInput = true;
        continue;
      }
      // A failed handshake may still carry an alert for the server.
      SendToken(Out);
      if (S == SEC_E_OK) {
        KeepExtra(In[1]); // the start of the first records, when they came along
        return;
      }
      if (S == SEC_I_CONTINUE_NEEDED) {
        KeepExtra(In[1]);
        NeedInput = FIncoming.empty();
        continue;
      }
      if (S == SEC_I_INCOMPLETE_CREDENTIALS) {
        // The server asks for a client certificate; go on without one.
        if (++CredentialRequests > MaxCredentialRequests)
          Fail(FHost, "the server insists on a client certificate, and this client has none");
        NeedInput = false;
        continue;
      }
      Fail(FHost, "the TLS handshake failed: " + StatusText(DWORD(S)));
    }
  }

  /// Checks the server's certificate chain and host name with the system.
  void VerifyServer() {
    TCertContext Cert;
    SECURITY_STATUS S =
        QueryContextAttributesA(&FContext.H, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &Cert.P);
    if (S != SEC_E_OK || !Cert.P)
      Fail(FHost, "the server sent no certificate: " + StatusText(DWORD(S)));

    static char ServerAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR Usages[] = {ServerAuth};
    CERT_CHAIN_PARA ChainPara{};
    ChainPara.cbSize = sizeof ChainPara;
    ChainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    ChainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    ChainPara.RequestedUsage.Usage.rgpszUsageIdentifier = Usages;
    TChainContext Chain;
    if (!CertGetCertificateChain(nullptr, Cert.P, nullptr, Cert.P->hCertStore, &ChainPara, 0,
                                 nullptr, &Chain.P))
      Fail(FHost,
           "the server's certificate chain could not be built: " + StatusText(GetLastError()));

    // The policy below does not look at every chain status on every system
    // (Wine's passes a chain that stops short of any root), so the chain's own
    // status is checked first: any fault fails.
    if (DWORD Fault = Chain.P->TrustStatus.dwErrorStatus) Fail(FHost, ChainText(Fault));

    std::wstring Name = Widen(FHost);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA Ssl{};
    Ssl.cbSize = sizeof Ssl;
    Ssl.dwAuthType = AUTHTYPE_SERVER;
    Ssl.fdwChecks = 0; // no check is waived
    Ssl.pwszServerName = &Name[0];
    CERT_CHAIN_POLICY_PARA PolicyPara{};
    PolicyPara.cbSize = sizeof PolicyPara;
    PolicyPara.pvExtraPolicyPara = &Ssl;
    CERT_CHAIN_POLICY_STATUS Status{};
    Status.cbSize = sizeof Status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, Chain.P, &PolicyPara, &Status))
      Fail(FHost, "the server's certificate could not be checked: " + StatusText(GetLastError()));
    if (Status.dwError != 0) Fail(FHost, CertificateText(Status.dwError));
  }

  /// Runs the handshake that the server started within the session. It may
  /// bring another certificate, which must pass the same checks as the first.
  void Renegotiate() {
    Handshake(false);
    VerifyServer();
    QuerySizes();
  }

  /// Decrypts the next record into FPlain; sets FClosed when the server ends
  /// the session. Reads from the connection when no whole record is buffered,
  /// unless MayRead is false: then it returns false instead.
  bool DecryptSome(bool MayRead) {
    for (;;) {
      if (FIncomingPos < FIncoming.size()) {
        char *Record = FIncoming.data() + FIncomingPos;
        const size_t Span = FIncoming.size() - FIncomingPos;
        SecBuffer Bufs[4] = {{ULONG(Span), SECBUFFER_DATA, Record},
                             {0, SECBUFFER_EMPTY, nullptr},
                             {0, SECBUFFER_EMPTY, nullptr},
                             {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc Desc{SECBUFFER_VERSION, 4, Bufs};
        const unsigned char RecordType = static_cast<unsigned char>(Record[0]);
        SECURITY_STATUS S = DecryptMessage(&FContext.H, &Desc, 0, nullptr);
        if (S == SEC_E_OK || S == SEC_I_RENEGOTIATE || S == SEC_I_CONTEXT_EXPIRED) {
          FPlain.clear();
          FPlainPos = 0;
          const SecBuffer *Extra = nullptr;
          for (const SecBuffer &B : Bufs) {
            if (B.BufferType == SECBUFFER_DATA && B.cbBuffer > 0)
              FPlain.assign(static_cast<char *>(B.pvBuffer),
                            static_cast<char *>(B.pvBuffer) + B.cbBuffer);
            if (B.BufferType == SECBUFFER_EXTRA) Extra = &B;
          }
          // What follows the record stays where it is, for the next call.
          FIncomingPos =
              FIncoming.size() - (Extra && Extra->cbBuffer <= Span ? Extra->cbBuffer : 0);
          // The server's close_notify. Windows says so; Wine's Schannel (TLS
          // 1.2 only) returns an empty result for the alert record, and
          // every other alert fails the call.
          if (S == SEC_I_CONTEXT_EXPIRED || (FPlain.empty() && RecordType == AlertRecord)) {
            FClosed = true;
            return true;
          }
          if (S == SEC_I_RENEGOTIATE) { // post-handshake messages
            DropDecrypted();
            Renegotiate();
          }
          if (!FPlain.empty()) return true;
          continue;
        }
        if (S != SEC_E_INCOMPLETE_MESSAGE)
          Fail(FHost, "the TLS session failed: " + StatusText(DWORD(S)));
      }
      if (!MayRead) return false;
      DropDecrypted(); // only the start of a record stays
      size_t Old = FIncoming.size();
      FIncoming.resize(Old + RecordReadChunk);
      size_t N = FInner->Read(FIncoming.data() + Old, RecordReadChunk);
      FIncoming.resize(Old + N);
      if (N == 0)
        // Without the server's close_notify nobody can tell a whole answer
        // from one cut off by an attacker.
        Fail(FHost, "the server closed the connection without ending the TLS session");
    }
  }

  /// Removes the records already decrypted from the front of FIncoming.
  void DropDecrypted() {
    FIncoming.erase(FIncoming.begin(), FIncoming.begin() + ptrdiff_t(FIncomingPos));
    FIncomingPos = 0;
  }

  std::unique_ptr<TStream> FInner;
  std::string FHost;
  TCredentials FCred;
  TContext FContext;
  SecPkgContext_StreamSizes FSizes{};
  std::vector<char> FIncoming; // encrypted bytes; those before FIncomingPos are decrypted
  size_t FIncomingPos = 0;
  std::vector<char> FPlain; // decrypted bytes not yet read
  size_t FPlainPos = 0;
  bool FClosed = false;
};

} // namespace

void RequireTls() {}

std::unique_ptr<TStream> StartTls(std::unique_ptr<TStream> Inner, const std::string &Host) {
  return std::make_unique<TSchannelStream>(std::move(Inner), Host);
}

} // namespace net
