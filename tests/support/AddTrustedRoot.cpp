// Adds a certificate (PEM or DER file) to the machine's trusted root store, so
// that the HTTPS tests' own certificate authority is trusted in the Wine
// prefix of the test tree. Usage: AddTrustedRoot <certificate file>.
// Exit code 0 when the certificate is in the store afterwards.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

/// Reads the whole file; empty when it cannot be read.
std::string ReadAll(const char *Path) {
  std::ifstream F(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>());
}

/// The DER bytes of a PEM or DER certificate text.
std::vector<BYTE> ToDer(const std::string &Text) {
  DWORD Size = 0;
  if (!CryptStringToBinaryA(Text.data(), DWORD(Text.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &Size, nullptr, nullptr))
    return std::vector<BYTE>(Text.begin(), Text.end()); // already DER
  std::vector<BYTE> Der(Size);
  CryptStringToBinaryA(Text.data(), DWORD(Text.size()), CRYPT_STRING_BASE64HEADER, Der.data(),
                       &Size, nullptr, nullptr);
  Der.resize(Size);
  return Der;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: AddTrustedRoot <certificate file>\n");
    return 2;
  }
  std::string Text = ReadAll(argv[1]);
  if (Text.empty()) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<BYTE> Der = ToDer(Text);
  HCERTSTORE Store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
  if (!Store) {
    fprintf(stderr, "cannot open the Root store: error %lu\n", GetLastError());
    return 1;
  }
  BOOL Ok =
      CertAddEncodedCertificateToStore(Store, X509_ASN_ENCODING, Der.data(), DWORD(Der.size()),
                                       CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  DWORD Err = GetLastError();
  CertCloseStore(Store, 0);
  if (!Ok) {
    fprintf(stderr, "cannot add the certificate: error 0x%08lX\n", Err);
    return 1;
  }
  return 0;
}
