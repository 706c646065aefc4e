#include "support/HttpFetch.h"

namespace testhttp {

void Record(THttpClient &C, TOutcome &O) {
  C.OnWorkBegin = [&O](THttpClient *Sender, int64_t Max) {
    O.Begins.push_back(Max);
    O.ContentLength = Sender->Response.ContentLength;
  };
  C.OnWork = [&O](THttpClient *, int64_t Count) { O.Works.push_back(Count); };
}

TOutcome Fetch(THttpClient &C, const std::string &Url) {
  TOutcome O;
  Record(C, O);
  Catch(O, [&] { C.Get(Url, O.Body); });
  return O;
}

TOutcome Fetch(const std::string &Url) {
  THttpClient C;
  return Fetch(C, Url);
}

} // namespace testhttp
