#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The manual update check: the one network request the program makes, started by the user. One HTTPS GET of a
// tiny version file on the publisher's site, with a fixed generic user agent and nothing that identifies the
// machine; the answer is trusted for nothing but a whole number.
namespace cvn::backend
{
// The publisher's host is a build setting (CMake cache variable CVN_UPDATE_HOST).
extern const std::string_view LATEST_VERSION_URL; // https://<host>/downloads/cvn-latest.txt
extern const std::string_view PRODUCT_PAGE_URL;   // https://<host>/werkstatt/corvane.html

inline constexpr std::string_view UPDATE_USER_AGENT = "CVN-UpdateCheck";
inline constexpr std::size_t UPDATE_RESPONSE_CAP = 64;
inline constexpr std::chrono::milliseconds UPDATE_TIMEOUT{10000};
// What a front end shows before the message of an UpdateCheckError.
inline constexpr std::string_view UPDATE_CHECK_FAILED = "The update check failed";

// The check could not produce a trustworthy answer; the message says why.
class UpdateCheckError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The published version at address. Refuses anything but https:// before connecting; validates the certificate
// and host name against the system's trusted roots (plus extra_ca_pem, PEM certificates that only tests pass);
// refuses every redirect; gives up after timeout; accepts at most UPDATE_RESPONSE_CAP bytes. Sends no cookie,
// no query and no header but the user agent and what HTTP/1.1 needs; the program never repeats the request
// (Qt's HTTP layer itself resends it unchanged, a few times at most, when a server closes the connection
// before any status line). Throws UpdateCheckError for every failure, std::invalid_argument for an extra
// certificate that is not PEM.
//
// Threading: blocks the calling thread and runs a local event loop for the request, so the caller needs no
// running event loop. Safe on any thread while a QCoreApplication exists; without one the call creates one for
// its duration, which Qt allows only on the main thread (the command line calls it straight from main).
int fetch_latest_version(std::string_view address = LATEST_VERSION_URL,
                         std::chrono::milliseconds timeout = UPDATE_TIMEOUT,
                         const std::vector<std::string>& extra_ca_pem = {});

// The address and extra certificates the front ends pass: LATEST_VERSION_URL and none; in a test run of a
// non-Windows build (CVN_TEST set) CVN_TEST_UPDATE_URL and the PEM file CVN_TEST_UPDATE_CA name a local test
// server instead. An unreadable CA file gives none, so the check fails as for an unknown authority.
std::string update_address();
std::vector<std::string> update_extra_ca();

// The version number in a version file's bytes: ASCII, white space (blank, tab, CR, LF) around one to six
// decimal digits. Throws UpdateCheckError otherwise.
int parse_latest(std::string_view bytes);

// Whether latest is strictly newer than the installed version text (trimmed). Throws std::invalid_argument when
// the installed text is not a whole number.
bool is_newer(int latest, std::string_view installed);
} // namespace cvn::backend
