// Downloads one URL into a file with the upgrade client's HTTP client and
// prints the bytes received and the process's peak resident memory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/HttpClient.h"
#include "platform/SysUtils.h"

namespace {
// Owns the output file.
class TOutFile {
public:
  explicit TOutFile(const char *Path) : FFd(open(Path, O_WRONLY | O_CREAT | O_TRUNC, 0644)) {
    if (FFd < 0) throw Exception(std::string("Cannot create ") + Path);
  }
  ~TOutFile() { close(FFd); }
  TOutFile(const TOutFile &) = delete;
  TOutFile &operator=(const TOutFile &) = delete;
  void Write(const char *Data, size_t Size) {
    while (Size > 0) {
      ssize_t N = write(FFd, Data, Size);
      if (N <= 0) throw Exception("Stream write error");
      Data += N;
      Size -= size_t(N);
    }
  }

private:
  int FFd;
};
} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s URL OUTFILE\n", argv[0]);
    return 2;
  }
  try {
    TOutFile Out(argv[2]);
    THttpClient Client;
    int64_t Bytes = 0;
    Client.OnWork = [&Bytes](THttpClient *, int64_t Count) { Bytes = Count; };
    Client.Get(argv[1], [&Out](const char *Data, size_t Size) { Out.Write(Data, Size); });
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    std::printf("bytes %lld peak_rss_kib %ld\n", (long long)Bytes, Usage.ru_maxrss);
    return 0;
  } catch (const std::exception &E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}
