// What both web clients share on top of libcurl.
#pragma once

#include <cstddef>
#include <curl/curl.h>
#include <string>
#include <string_view>

#include "text/text.h"
#include "web/web_client.h"

namespace lilan::web {

// Initialises libcurl once for the process, before the first handle is made. The library is
// never torn down: an abandoned fetch worker may still be finishing while the process exits.
void ensureCurl();

// Collects the header lines of the last response of a transfer (redirects and interim
// answers start a new block), each line ending in CR LF, the blank closing line left out.
struct HeaderBlock {
    Text statusLine;
    Text lines;
};
size_t collectHeader(char* data, size_t size, size_t count, void* block);

// How many redirects either client follows before it gives up on an address.
inline constexpr long kMaxRedirects = 10;

// The agent each client names in its requests: the one the platform's request object it
// stands in for announced. The two differ on purpose: the page fetcher (WebClient) names
// Windows XP, the address collector's fetcher (InetClient) Windows 2000.
inline constexpr const char* kWebClientUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";
inline constexpr const char* kInetClientUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The largest response body either client accepts. News and comment pages are a few hundred
// kilobytes at most; anything past this is no page the program can use.
constexpr size_t kMaxResponseBytes = 32 * 1024 * 1024;

// Appends the received bytes to a std::string; a body growing past kMaxResponseBytes is
// emptied and the transfer aborted.
size_t collectBody(char* data, size_t size, size_t count, void* body);

// How a transfer ended: the final status when it completed, otherwise why not. Only faults
// that another try may mend count as transport faults: an address libcurl cannot even parse
// or a body past the cap is refused, since it would fail the same way again.
VisitOutcome outcomeOf(CURL* curl, CURLcode result);

// ASCII upper and lower case.
Text upperAscii(std::string_view text);
Text lowerAscii(std::string_view text);

// The value with every CR and LF dropped, so that no value can smuggle in a header line.
Text headerValue(std::string_view value);

} // namespace lilan::web
