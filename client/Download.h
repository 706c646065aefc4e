// The download stage: every DOWNLOAD file of the script fetched whole into
// its target, or a failure that names its cause and leaves the target as it
// stood. Windows only.
#pragma once

#include <cstdint>
#include <functional>

#include "ScriptParser.h"
#include "platform/SysUtils.h"

/// The stage ended because StopRequested came true (the user has left): no
/// transfer failure, so it is never tried again.
class EDownloadStopped : public Exception {
public:
  using Exception::Exception;
};

/// The 0-based index of a download.
using TFileIndexEvent = std::function<void(int32_t Index)>;
/// The count announced for the current transfer, the bytes received in it so
/// far.
using TDownloadProgressEvent = std::function<void(int64_t WorkMax, int64_t WorkCount)>;

/// What the download stage reports as it goes, and what it is told. An
/// unassigned event is skipped; a failure that an event raises ends the stage.
struct TDownloadOptions {
  /// Once per download, before its first request.
  TFileIndexEvent OnFileBegin;
  /// Once per download, when its whole file stands at its target.
  TFileIndexEvent OnFileEnd;
  /// After each piece of a transfer has been written.
  TDownloadProgressEvent OnProgress;
  /// Set when the script came over https: every download source must then be
  /// an https URL, or the stage fails before its first download with a text
  /// that names the first other one.
  bool RequireHttps = false;
  /// Asked before each file, with each received piece and before a whole
  /// file is moved over its target: true ends the stage with EDownloadStopped,
  /// its temporary file deleted and its target as it stood. Asked in the
  /// pause between attempts too, where true ends the attempts (the last
  /// failure is raised). The worker sets its stop test here.
  std::function<bool()> StopRequested = [] { return false; };
};

/// Fetches every download into its target, in script order: makes the
/// target's directory, fills a temporary file in that directory (a name of
/// 11 characters, "bv" and four hex digits from the target's full path,
/// ".part": a file of that name left by a process ended from outside is
/// replaced) and moves it over the target only when it is whole, so a failed
/// or stopped download leaves the target as it stood and no temporary file.
/// After a failed attempt, while the file is short of the length that its
/// first answer announced, another request asks for the rest (a connection
/// that broke, an error status, an answer that does not fit), up to 5
/// attempts in all with a pause between them; a partial answer that ends early
/// is followed by a request for the rest without using up an attempt. The
/// rest is asked for by a range only when the first answer named its version
/// (a strong ETag or a Last-Modified, sent along as If-Range); otherwise, and
/// after a part of another version, the next attempt fetches the whole file
/// again, so the file is always one version. Final at once: a failure before
/// any body of the file began or when its length was never announced, a write
/// to the file that failed, a certificate or TLS handshake that was refused,
/// a stop, and an event's failure. Raises "Unable to create directory",
/// 'Cannot create file "%s". %s' and 'Cannot write file "%s". %s' (the
/// target's full path and the system's reason), the refusal of a source that
/// is not https (see RequireHttps), the HTTP client's text of the last failed
/// attempt, the text of an answer that does not continue the file,
/// EDownloadStopped (see StopRequested), or an event's failure, unchanged.
void DownloadFiles(const TDownloadItems &Downloads, const TDownloadOptions &Options);
