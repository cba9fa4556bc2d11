// The one way the product fetches from the network: a GET over HTTPS only, for the request and
// for every redirect, with the peer's certificate and host name verified, a time limit, the
// product's User-Agent, status 200 only, and a cap on the body past which the fetch fails. What
// comes back is untrusted bytes for the caller to read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quillmar::HttpsFetch {

struct Limits {
    double timeoutSeconds = 10;
    size_t maxBodyBytes = 5u << 20;
};

struct Response {
    std::optional<std::string> body;  // present only for a complete answer with status 200
    long status = 0;                  // the last HTTP status seen, 0 when none came
    std::string error;                // why there is no body, a sentence
};

// Fetches the URL. A URL or redirect that is not https, a transport or certificate error, a
// status other than 200, a body over the cap and a server slower than the time limit all give a
// response without a body.
Response get(const std::string& url, const Limits& limits = {});

// Tests only: trusts the certificate authorities in this PEM file instead of the system's.
// Verification itself is never switched off. Empty restores the system's store.
void setCertificateAuthorityForTesting(std::string pemFile);

// Tests only: the next fetch loads libcurl from this file name instead (to see how a missing
// library is reported). Empty restores the real one.
void setLibraryNameForTesting(std::string name);

}  // namespace quillmar::HttpsFetch
