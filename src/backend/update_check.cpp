/*
 * Performs the manual update check: it validates the address, makes one HTTPS GET on a local Qt
 * event loop, and turns the answer into a version number. fetch_latest_version checks the scheme
 * and URL, makes sure an application object exists through ApplicationScope, and builds a
 * locked-down request. Each readyRead goes into take_body, which calls judge_status first, so a
 * non-2xx status becomes a verdict before any body bytes are kept. Outcome is the state shared by
 * the signal lambdas and the code after the loop, which checks the verdict, the size cap, the
 * timeout and Qt's error in that order before parse_latest reads the body.
 */
#include "backend/update_check.h"

#include "model/repr.h"
#include "platform/test_seams.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <charconv>
#include <clocale>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#ifndef CVN_UPDATE_HOST
#error "CVN_UPDATE_HOST (the publisher's host name) must be defined by the build"
#endif

namespace cvn::backend
{
namespace
{
// The host is pasted into two fixed addresses; anything but a plain host name could change their meaning.
constexpr bool is_plain_host(std::string_view host)
{
    // An empty host, or one starting with a dot or hyphen, fails before any character is checked.
    if (host.empty() || host.front() == '.' || host.front() == '-')
        return false;
    // Only ASCII letters, digits, dots and hyphens pass, so a colon, slash, at sign or space
    // fails.
    for (const char c : host)
    {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}
// Evaluated by the compiler, so a build with an unacceptable host fails to compile rather than
// failing at run time.
static_assert(is_plain_host(CVN_UPDATE_HOST), "CVN_UPDATE_HOST must be a plain host name such as www.example.com");

[[noreturn]] void unreachable(const QString& reason)
{
    // Every failure on the network side shares this prefix, with the specific reason in
    // parentheses.
    throw UpdateCheckError("could not reach the website (" + reason.toStdString() + ")");
}

bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool starts_with_https(std::string_view address)
{
    constexpr std::string_view scheme = "https://";
    if (address.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
    {
        char c = address[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != scheme[i])
            return false;
    }
    return true;
}

QList<QSslCertificate> extra_certificates(const std::vector<std::string>& pems)
{
    QList<QSslCertificate> out;
    // One PEM string may hold several certificates, and all of them are added; a string that
    // yields none throws rather than being skipped.
    for (const std::string& pem : pems)
    {
        const QList<QSslCertificate> certs =
            QSslCertificate::fromData(QByteArray::fromStdString(pem), QSsl::EncodingFormat::Pem);
        if (certs.isEmpty())
            throw std::invalid_argument("extra CA certificate is not a PEM certificate");
        out += certs;
    }
    return out;
}

// Qt Network needs an application object for its event delivery. The command line has none, so the call brings
// its own; constructing one resets the C locale, which the caller's number formatting must not notice.
class ApplicationScope
{
public:
    ApplicationScope()
    {
        // An existing application object, for example the desktop front end's, is used as it is
        // and never replaced.
        if (QCoreApplication::instance())
            return;
        // A null argument only queries the current locale, which is saved before the constructor
        // changes it and restored right after.
        const char* locale = std::setlocale(LC_ALL, nullptr);
        const std::string saved = locale ? locale : "C";
        // The scope owns the object only when it created it here, and it is destroyed when the
        // scope ends.
        m_app = std::make_unique<QCoreApplication>(s_argc, s_argv);
        std::setlocale(LC_ALL, saved.c_str());
    }
    ~ApplicationScope() = default;
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

private:
    // Static storage, because QCoreApplication keeps references to argc and argv, which must stay
    // valid while it lives.
    static inline char s_name[] = "cvn";
    static inline char* s_argv[] = {s_name, nullptr};
    static inline int s_argc = 1;
    std::unique_ptr<QCoreApplication> m_app;
};

// Written by the readyRead and timeout lambdas during the loop and read by fetch_latest_version
// after it.
struct Outcome
{
    std::optional<std::string> verdict; // decided from the status line
    bool timed_out = false;
    bool too_large = false;
    QByteArray body;
    // The running total of error-page bytes skipped, which is compared against DISCARD_LIMIT.
    qint64 discarded = 0;
};

// An error page is read and dropped rather than cut off, so Qt finishes the reply on its own; only a page too
// long to be a plain error page is cut off.
constexpr qint64 DISCARD_LIMIT = 16 * 1024;

// Decides on the status as soon as it is known: only a 2xx answer has a body worth reading.
void judge_status(const QNetworkReply& reply, Outcome& outcome)
{
    // The first verdict stands, and later calls never revisit it.
    if (outcome.verdict)
        return;
    const QVariant status_value = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is not known until the headers arrive; returning without a verdict lets a later
    // call decide.
    if (!status_value.isValid())
        return;
    const int status = status_value.toInt();
    if (status >= 200 && status < 300)
        return;
    // Redirects are handled manually, so a 3xx reaches this point as the final answer and is
    // refused.
    if (status >= 300 && status < 400)
    {
        outcome.verdict = "unexpected redirect (HTTP " + std::to_string(status) + ")";
        return;
    }
    QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    // A 404 with an empty reason phrase, for example, gives "could not reach the website (HTTP
    // 404)".
    if (reason.isEmpty())
        reason = QStringLiteral("HTTP %1").arg(status);
    outcome.verdict = "could not reach the website (" + reason.toStdString() + ")";
}

void take_body(QNetworkReply& reply, Outcome& outcome)
{
    judge_status(reply, outcome);
    // The reply has already been aborted; nothing more is kept.
    if (outcome.too_large)
        return;
    if (outcome.verdict)
    {
        // Each call drops up to 16 KiB. Once the total reaches DISCARD_LIMIT the reply is aborted,
        // because the page is too long to be a plain error page.
        const qint64 skipped = reply.skip(DISCARD_LIMIT);
        outcome.discarded += skipped > 0 ? skipped : 0;
        if (outcome.discarded >= DISCARD_LIMIT)
            reply.abort();
        return;
    }
    // Room is left for one byte past the cap so that an overrun can be seen. With a cap of 64 and
    // 60 bytes held, room is 5, and a 65th byte sets too_large.
    const qint64 room = static_cast<qint64>(UPDATE_RESPONSE_CAP) + 1 - outcome.body.size();
    outcome.body += reply.read(room);
    if (outcome.body.size() > static_cast<qsizetype>(UPDATE_RESPONSE_CAP))
    {
        outcome.too_large = true;
        reply.abort();
    }
}
} // namespace

// Adjacent literals join at compile time, so the host checked above is fixed into both addresses.
const std::string_view LATEST_VERSION_URL = "https://" CVN_UPDATE_HOST "/downloads/cvn-latest.txt";
const std::string_view PRODUCT_PAGE_URL = "https://" CVN_UPDATE_HOST "/werkstatt/corvane.html";

std::string update_address()
{
    return platform::test_override("CVN_TEST_UPDATE_URL").value_or(std::string(LATEST_VERSION_URL));
}

std::vector<std::string> update_extra_ca()
{
    const std::optional<std::string> file = platform::test_override("CVN_TEST_UPDATE_CA");
    if (!file)
        return {};
    std::ifstream in(std::filesystem::path(*file), std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened leaves the stream failed without reaching end of file, so no
    // certificate is returned.
    if (!in && !in.eof())
        return {};
    return {pem};
}

int fetch_latest_version(std::string_view address, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extra_ca_pem)
{
    // Checked before any Qt object exists, so a non-HTTPS address never leads to a connection
    // attempt.
    if (!starts_with_https(address))
        throw UpdateCheckError("refusing non-HTTPS update check");
    // Parsed before any network setup, so a bad PEM throws std::invalid_argument first.
    const QList<QSslCertificate> extra_cas = extra_certificates(extra_ca_pem);

    // Strict parsing marks an address with malformed parts as invalid instead of correcting it.
    const QUrl url(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())), QUrl::StrictMode);
    // No credentials and no query: nothing about the user travels with the request.
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() ||
        url.hasQuery())
        unreachable(QStringLiteral("invalid address"));

    // Declared before the manager, the reply and the loop, so it is destroyed after all of them.
    const ApplicationScope application;
    if (!QSslSocket::supportsSsl())
        unreachable(QStringLiteral("TLS is not available"));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (!extra_cas.isEmpty())
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra_cas);

    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    // A 3xx arrives as the reply itself, and judge_status turns it into an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // HTTP/1.1 only: the request on the wire is exactly the one below.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setRawHeader("User-Agent", QByteArray::fromStdString(std::string(UPDATE_USER_AGENT)));
    // Qt fills these two from the user's locale and its decoders when they are empty; fixed neutral values
    // say nothing about the machine, and an identity body is what the byte cap counts.
    request.setRawHeader("Accept-Language", "*");
    request.setRawHeader("Accept-Encoding", "identity");

    QNetworkAccessManager manager;
    manager.setStrictTransportSecurityEnabled(false);
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    Outcome outcome;
    QEventLoop loop;
    // Declared after the manager, so the reply is deleted before the manager that created it.
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // A small read buffer keeps Qt from holding much more than take_body reads, so an oversized
    // answer is noticed and aborted early.
    reply->setReadBufferSize(1024);
    // With the loop as context, these connections end when the loop is destroyed, before the
    // references the lambdas capture go out of scope.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&reply, &outcome] { take_body(*reply, outcome); });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    // Aborting emits finished, which quits the loop; the flag tells the code after the loop why
    // the reply ended.
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&reply, &outcome] {
        outcome.timed_out = true;
        reply->abort();
    });
    deadline.start(timeout);
    // A reply that has already finished will not emit finished again, so running the loop would
    // only end at the deadline.
    if (!reply->isFinished())
        loop.exec();
    deadline.stop();

    // Takes bytes that are still unread once the loop ends. After a timeout the body is not read.
    if (!outcome.timed_out)
        take_body(*reply, outcome);
    // The verdict comes first, because the abort after a long error page or an oversized body
    // would otherwise surface as Qt's cancellation error.
    if (outcome.verdict)
        throw UpdateCheckError(*outcome.verdict);
    if (outcome.too_large)
        throw UpdateCheckError("response too large for a version file");
    if (outcome.timed_out)
        unreachable(timeout.count() % 1000 == 0 ? QStringLiteral("no answer within %1 s").arg(timeout.count() / 1000)
                                                : QStringLiteral("no answer within %1 ms").arg(timeout.count()));
    if (reply->error() != QNetworkReply::NoError)
        unreachable(reply->errorString());
    return parse_latest(std::string_view(outcome.body.constData(), static_cast<std::size_t>(outcome.body.size())));
}

int parse_latest(std::string_view bytes)
{
    for (const char c : bytes)
    {
        // Any byte of 0x80 or above rejects the whole body, before any trimming.
        if (static_cast<unsigned char>(c) >= 0x80)
            throw UpdateCheckError("unexpected content (not ASCII)");
    }
    while (!bytes.empty() && is_ascii_space(bytes.front()))
        bytes.remove_prefix(1);
    while (!bytes.empty() && is_ascii_space(bytes.back()))
        bytes.remove_suffix(1);
    // At most six digits keeps the value at or below 999999, so the int cannot overflow.
    if (bytes.empty() || bytes.size() > 6)
        throw UpdateCheckError("unexpected content (not a version number)");
    int value = 0;
    for (const char c : bytes)
    {
        if (c < '0' || c > '9')
            throw UpdateCheckError("unexpected content (not a version number)");
        // For example, " 1234\r\n" trims to "1234" and gives 1234; leading zeros are accepted, so
        // "007" gives 7.
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_newer(int latest, std::string_view installed)
{
    std::string_view text = installed;
    // Unlike parse_latest, this also trims vertical tab and form feed.
    const auto is_space = [](char c) { return is_ascii_space(c) || c == '\v' || c == '\f'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    std::string_view digits = text;
    // One optional sign, then digits only: "+", "-" and "" are all rejected because nothing is
    // left to check.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    std::int64_t value = 0;
    bool whole = !digits.empty();
    for (const char c : digits)
        whole = whole && c >= '0' && c <= '9';
    if (whole)
    {
        // from_chars takes a minus sign but no plus sign; an overflow is not a number either.
        const std::string_view signed_digits = text.front() == '+' ? digits : text;
        const auto [end, error] =
            std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), value);
        // An out-of-range number gives an error code and so counts as not whole.
        whole = error == std::errc() && end == signed_digits.data() + signed_digits.size();
    }
    if (!whole)
        throw std::invalid_argument("installed version is not a whole number: " + model::repr_text(installed));
    // For example, latest 120 and installed " +119 " compare 120 with 119 and give true.
    return latest > value;
}
} // namespace cvn::backend
