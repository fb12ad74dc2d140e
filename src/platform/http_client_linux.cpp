/*
 * An HttpClient over one libcurl easy handle that is reset and configured again for every get. The
 * configuration allows only https for requests and redirects, keeps verification on, opens sockets
 * close-on-exec and sends received bytes through receive into a Transfer. The Transfer opens the
 * ResponseBody at the first byte of a 2xx response. Afterwards get picks its error in order: a
 * body failure, then a non-2xx status, then curl's own error. An empty 2xx body is still opened.
 */
#include <curl/curl.h>
#include <sys/socket.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/http_client.h"

namespace corvane::platform {
namespace {

bool is_success(long status) {
  return status >= 200 && status < 300;
}

// What the transfer's callbacks share.
struct Transfer {
  CURL* handle;
  ResponseBody& body;
  // ensure_open runs for every chunk and once more after the transfer; this flag keeps body.open
  // to a single call.
  bool opened = false;
  std::optional<Error> failure;  // why a callback stopped the transfer

  // Opens the body at the first byte of a successful response.
  bool ensure_open() {
    if (opened) return true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // A non-2xx status refuses without setting failure, so the transfer stops and get reports the
    // status instead.
    if (!is_success(status)) return false;
    if (auto result = body.open(); !result) {
      failure = std::move(result).error();
      return false;
    }
    opened = true;
    return true;
  }
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  // Returning CURL_WRITEFUNC_ERROR makes curl abort the transfer with CURLE_WRITE_ERROR.
  if (!transfer.ensure_open()) return CURL_WRITEFUNC_ERROR;
  if (auto written = transfer.body.write({data, size * count}); !written) {
    transfer.failure = std::move(written).error();
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// curl opens its sockets without close-on-exec; a program started meanwhile
// on another thread would hold the connection open.
curl_socket_t open_close_on_exec(void*, curlsocktype, curl_sockaddr* address) {
  // SOCK_CLOEXEC sets the flag as the socket is created, leaving no moment without it.
  const int descriptor = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  return descriptor < 0 ? CURL_SOCKET_BAD : descriptor;
}

class CurlHttpsClient final : public HttpClient {
 public:
  CurlHttpsClient(CURL* handle, HttpsSettings settings) : handle_(handle), settings_(std::move(settings)) {}
  ~CurlHttpsClient() override { curl_easy_cleanup(handle_); }
  CurlHttpsClient(const CurlHttpsClient&) = delete;
  CurlHttpsClient& operator=(const CurlHttpsClient&) = delete;

  Result<void> get(std::string_view url, ResponseBody& body) override {
    // Clears every option from the previous get, including pointers to that call's stack-local
    // transfer and error buffer.
    curl_easy_reset(handle_);
    Transfer transfer{handle_, body, false, std::nullopt};
    // Zeroed so that get can tell whether curl wrote any detail into it.
    char detail[CURL_ERROR_SIZE] = {};
    const std::string target(url);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
    if (headers == nullptr) return Error("failed to prepare the request");

    // The && chain stops at the first option curl rejects; perform is then skipped and
    // CURLE_FAILED_INIT stands in its place. The low-speed pair aborts a transfer that stays under
    // one byte per second for stall_timeout seconds. The CA file is set only when one is
    // configured.
    const bool configured =
        set(CURLOPT_URL, target.c_str()) && set(CURLOPT_ERRORBUFFER, detail) && set(CURLOPT_NOSIGNAL, 1L) &&
        set(CURLOPT_OPENSOCKETFUNCTION, &open_close_on_exec) && set(CURLOPT_PROTOCOLS_STR, "https") &&
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https") && set(CURLOPT_FOLLOWLOCATION, 1L) &&
        set(CURLOPT_MAXREDIRS, settings_.max_redirects) && set(CURLOPT_SSL_VERIFYPEER, 1L) &&
        set(CURLOPT_SSL_VERIFYHOST, 2L) && set(CURLOPT_HTTPHEADER, headers) &&
        set(CURLOPT_CONNECTTIMEOUT, seconds(settings_.connect_timeout)) && set(CURLOPT_LOW_SPEED_LIMIT, 1L) &&
        set(CURLOPT_LOW_SPEED_TIME, seconds(settings_.stall_timeout)) &&
        set(CURLOPT_TIMEOUT, seconds(settings_.total_timeout)) && set(CURLOPT_WRITEFUNCTION, &receive) &&
        set(CURLOPT_WRITEDATA, &transfer) &&
        (!settings_.ca_file || set(CURLOPT_CAINFO, settings_.ca_file->c_str()));
    const CURLcode code = configured ? curl_easy_perform(handle_) : CURLE_FAILED_INIT;
    // Freed only after perform, because curl reads the header list while the transfer runs.
    curl_slist_free_all(headers);

    // Checked first: when receive refused, curl's own code is only a generic write error.
    if (transfer.failure)
      return Error(fmt::format("failed to save the response of {}: {}", target, transfer.failure->text()))
          .caused_by(std::move(*transfer.failure));
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    // A status of 0 means no response arrived. A 404 with a body makes receive refuse, curl
    // returns CURLE_WRITE_ERROR, and the status message is reported. A timeout after the head is
    // reported as curl's error.
    if (status != 0 && !is_success(status) && (code == CURLE_OK || code == CURLE_WRITE_ERROR))
      return Error(fmt::format("{} answered with status {}", target, status));
    // curl's own detail text is preferred, with the generic text for the code as a fallback.
    if (code != CURLE_OK)
      return Error(fmt::format("failed to download {}: {}", target,
                               detail[0] != '\0' ? detail : curl_easy_strerror(code)));
    // An empty body calls no write: open it all the same.
    if (!transfer.ensure_open() && transfer.failure)
      return Error(fmt::format("failed to save the response of {}: {}", target, transfer.failure->text()));
    return {};
  }

 private:
  template <class Value>
  bool set(CURLoption option, Value value) {
    return curl_easy_setopt(handle_, option, value) == CURLE_OK;
  }

  // Narrows the count to the long that these curl options expect.
  static long seconds(std::chrono::seconds duration) { return static_cast<long>(duration.count()); }

  CURL* handle_;
  HttpsSettings settings_;
};

}  // namespace

Result<std::unique_ptr<HttpClient>> make_https_client(const HttpsSettings& settings) {
  // curl_global_init runs once per process; every later call reuses its result, so a failed
  // initialisation fails every client created afterwards.
  static std::once_flag initialized;
  static CURLcode global = CURLE_OK;
  std::call_once(initialized, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK)
    return Error(fmt::format("failed to create the HTTPS client: {}", curl_easy_strerror(global)));
  // Each client owns its own easy handle and frees it in its destructor.
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return Error("failed to create the HTTPS client");
  return std::unique_ptr<HttpClient>(std::make_unique<CurlHttpsClient>(handle, settings));
}

}  // namespace corvane::platform
