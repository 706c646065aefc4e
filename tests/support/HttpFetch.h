// The http fetch helper: one GET with the client, recorded as what it did
// (the body, the notifications, the failure and its kind). Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/HttpClient.h"

namespace testhttp {

/// What one GET (or one read of an answer) did.
struct TOutcome {
  std::string Body;
  std::vector<int64_t> Begins; // announced lengths, one per OnWorkBegin
  std::vector<int64_t> Works;  // counts of each OnWork
  int64_t ContentLength = -2;  // as read inside OnWorkBegin
  bool Failed = false;
  bool Transport = false; // the failure was an ETransportError
  std::string Error;
};

/// Records the notifications of C's next answer in O.
void Record(THttpClient &C, TOutcome &O);

/// Runs one read of an answer, recording its failure and the failure's kind
/// in O.
template <class TRead> void Catch(TOutcome &O, TRead Read) {
  try {
    Read();
  } catch (const ETransportError &E) {
    O.Failed = O.Transport = true;
    O.Error = E.Message();
  } catch (const Exception &E) {
    O.Failed = true;
    O.Error = E.Message();
  }
}

/// GETs Url with C (its settings as the caller left them) into the outcome.
TOutcome Fetch(THttpClient &C, const std::string &Url);
/// GETs Url with a new client.
TOutcome Fetch(const std::string &Url);

} // namespace testhttp
