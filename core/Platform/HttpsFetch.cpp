/*
 * Performs one blocking GET through libcurl functions looked up at run time. The first fetch loads
 * the function table, and each call then makes its own easy handle, sets its options, collects the
 * body through a callback and sorts the outcome into a single error sentence or a body. The
 * function table and the test authority file are shared between calls; the handle and the buffer
 * belong to one call.
 */
#include "Platform/HttpsFetch.h"

// Only curl's types and constants come from its header: the functions are resolved from the
// library when the first fetch needs them.
#include <curl/curl.h>

#include <string_view>

#include "Platform/SharedLibrary.h"
#include "Text.h"

namespace quillmar::HttpsFetch {
namespace {

// No lock guards this string, so set it while no fetch is running.
std::string& testAuthority() {
    static std::string file;
    return file;
}

struct Curl {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    std::string error;  // why fetching is impossible; empty when every function is there

    // Global set-up runs here, once and before any handle exists: libcurl requires it to finish
    // before a second thread touches the library, and every thread waits for this load.
    static Curl load(const std::string& name) {
        Curl curl;
        Platform::SharedLibrary library(name);
        // The chain stops at the first function that is missing, and library.error() then goes
        // into the message. A table with an error set may hold null pointers, so error must be
        // checked before any function is called.
        const bool complete = library.resolve("curl_global_init", curl.globalInit) &&
                              library.resolve("curl_easy_init", curl.easyInit) &&
                              library.resolve("curl_easy_setopt", curl.easySetopt) &&
                              library.resolve("curl_easy_perform", curl.easyPerform) &&
                              library.resolve("curl_easy_getinfo", curl.easyGetinfo) &&
                              library.resolve("curl_easy_cleanup", curl.easyCleanup) &&
                              library.resolve("curl_easy_strerror", curl.easyStrerror);
        if (!complete) {
            curl.error = "Quillmar could not load libcurl, which it needs to check for updates: " + library.error() +
                         ". Install the libcurl4 package.";
            return curl;
        }
        if (curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            curl.error = "The network library could not be started.";
        return curl;
    }
};

Platform::LoadedOnFirstUse<Curl>& curlLibrary() {
    static Platform::LoadedOnFirstUse<Curl> library("libcurl.so.4");
    return library;
}

struct Body {
    std::string bytes;
    size_t cap = 0;
    bool overCap = false;
};

size_t appendBody(char* data, size_t size, size_t count, void* context) {
    auto& body = *static_cast<Body*>(context);
    const size_t length = size * count;
    // A body of exactly cap bytes is accepted; one byte more is refused before it is stored, so
    // bytes never grows past cap.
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
    // Must stay declared before handle, whose initialiser calls through it.
    const Curl& curl;
    CURL* handle = curl.easyInit();
    ~EasyHandle() {
        if (handle) curl.easyCleanup(handle);
    }
};

}  // namespace

void setCertificateAuthorityForTesting(std::string pemFile) { testAuthority() = std::move(pemFile); }

void setLibraryNameForTesting(std::string name) {
    curlLibrary().setNameForTesting(name.empty() ? "libcurl.so.4" : std::move(name));
}

Response get(const std::string& url, const Limits& limits) {
    Response response;
    if (!startsWithHttps(url)) {
        response.error = "Only https addresses are fetched.";
        return response;
    }
    // Held until the function returns, and declared before the easy handle, so the function table
    // is still there when the handle's destructor calls easyCleanup.
    const std::shared_ptr<const Curl> library = curlLibrary().get();
    if (!library->error.empty()) {
        response.error = library->error;
        return response;
    }
    const Curl& functions = *library;
    EasyHandle easy{functions};
    if (!easy.handle) {
        response.error = "The network library could not be started.";
        return response;
    }
    CURL* curl = easy.handle;
    Body body;
    body.cap = limits.maxBodyBytes;
    // Whole milliseconds, the fraction cut off: the default of 10 seconds gives 10000.
    const long timeoutMs = static_cast<long>(limits.timeoutSeconds * 1000);
    functions.easySetopt(curl, CURLOPT_URL, url.c_str());
    functions.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    functions.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // easySetopt is variadic and called through a pointer, so nothing converts the arguments:
    // number options need a long (hence the L) and the size limit below a curl_off_t.
    functions.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    // A sixth redirect fails the transfer and ends in the general "The fetch failed" message.
    functions.easySetopt(curl, CURLOPT_MAXREDIRS, 5L);
    functions.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    functions.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    functions.easySetopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
    functions.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    functions.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: safe on any thread
    functions.easySetopt(curl, CURLOPT_USERAGENT, "Quillmar");
    // This stops a transfer whose announced length is too large; appendBody counts the bytes that
    // really arrive, which also covers answers that announce no length.
    functions.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    functions.easySetopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    functions.easySetopt(curl, CURLOPT_WRITEDATA, &body);
    if (!testAuthority().empty()) functions.easySetopt(curl, CURLOPT_CAINFO, testAuthority().c_str());

    const CURLcode code = functions.easyPerform(curl);
    // Read even after a failure, so the caller sees the last status; it stays 0 when no answer
    // came.
    functions.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    // Tested first because a stop by appendBody reaches here as a plain write error, which only
    // overCap tells apart. An oversized 404 page is therefore reported as too large, not by its
    // status.
    if (body.overCap || code == CURLE_FILESIZE_EXCEEDED) {
        response.error = "The answer was larger than " + std::to_string(limits.maxBodyBytes) + " bytes.";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        response.error = "The server did not answer in time.";
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
        response.error = "The address led to a place that is not https.";
    } else if (code != CURLE_OK) {
        response.error = std::string("The fetch failed: ") + functions.easyStrerror(code) + ".";
    } else if (response.status != 200) {
        response.error = "The server answered with status " + std::to_string(response.status) + ".";
    } else {
        // The only place that sets the body, so a partly received one is never handed out.
        response.body = std::move(body.bytes);
    }
    return response;
}

}  // namespace quillmar::HttpsFetch
