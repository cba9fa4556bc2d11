#include "Platform/HttpsFetch.h"

#include <curl/curl.h>

#include <mutex>
#include <string_view>

#include "Text.h"

namespace quillmar::HttpsFetch {
namespace {

std::string& testAuthority() {
    static std::string file;
    return file;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
    std::string bytes;
    size_t cap = 0;
    bool overCap = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* context) {
    auto& body = *static_cast<Body*>(context);
    const size_t length = size * count;
    if (body.bytes.size() + length > body.cap) {
        body.overCap = true;
        return 0;  // a short count makes libcurl stop with a write error
    }
    body.bytes.append(data, length);
    return length;
}

bool startsWithHttps(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() && Text::startsWithIgnoringASCIICase(url, scheme);
}

struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
};

}  // namespace

void setCertificateAuthorityForTesting(std::string pemFile) { testAuthority() = std::move(pemFile); }

Response get(const std::string& url, const Limits& limits) {
    Response response;
    if (!startsWithHttps(url)) {
        response.error = "Only https addresses are fetched.";
        return response;
    }
    initialiseOnce();
    EasyHandle easy;
    if (!easy.handle) {
        response.error = "The network library could not be started.";
        return response;
    }
    CURL* curl = easy.handle;
    Body body;
    body.cap = limits.maxBodyBytes;
    const long timeoutMs = static_cast<long>(limits.timeoutSeconds * 1000);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: safe on any thread
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillmar");
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (!testAuthority().empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, testAuthority().c_str());

    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (body.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = "The answer was larger than " + std::to_string(limits.maxBodyBytes) + " bytes.";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        response.error = "The server did not answer in time.";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        response.error = "The address led to a place that is not https.";
    } else if (code != CURLE_OK) {
        response.error = std::string("The fetch failed: ") + curl_easy_strerror(code) + ".";
    } else if (response.status != 200) {
        response.error = "The server answered with status " + std::to_string(response.status) + ".";
    } else {
        response.body = std::move(body.bytes);
    }
    return response;
}

}  // namespace quillmar::HttpsFetch
