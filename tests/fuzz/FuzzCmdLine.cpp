// Arbitrary bytes as a whole command line. The values must obey the quoting
// rules (none empty, none holding a quote or a NUL, never more bytes than the
// line), and quoting every value again must give back the same values.
#include "FuzzCheck.h"
#include "platform/CmdLine.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string Line(reinterpret_cast<const char *>(Data), Size);
  const std::vector<std::string> Values = SplitCommandLine(Line);

  size_t Total = 0;
  std::string Requoted;
  for (const std::string &V : Values) {
    FUZZ_CHECK(!V.empty());
    FUZZ_CHECK(V.find('"') == std::string::npos);
    FUZZ_CHECK(V.find('\0') == std::string::npos);
    Total += V.size();
    Requoted += " \"" + V + "\"";
  }
  FUZZ_CHECK(Total <= Size);
  FUZZ_CHECK(SplitCommandLine(Requoted) == Values);
  return 0;
}
