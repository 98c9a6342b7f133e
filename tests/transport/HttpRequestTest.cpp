#include "transport/HttpRequest.h"

#include "platform/InternetApi.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "TransportTestSupport.h"
#include "common/TestHttpServer.h"

using namespace testing_support;
using namespace transport_testing;

namespace {

using TEvents = std::vector<std::string>;

// Loopback requests must not go to a proxy of the environment the tests run in.
[[maybe_unused]] const bool ProxyEnvironmentCleared = [] {
    for (const char* name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        unsetenv(name);
    return true;
}();

struct TOutcomeCase {
    const char* Name;
    std::function<TTestResponse()> Response;
    TEvents Expected;
    int32_t FileSize;   // of OnDone or OnConnLost; -1 when not raised
    int32_t BytesRead;  // of OnConnLost; -1 when not raised
    int32_t ErrorCode;  // of OnHTTPError; 0 when not raised
    const char* Body;   // in the stream; nullptr when no stream is handed over
};

}  // namespace

TEST(TransportOutcome, EveryRowEndsInItsEventsWithTheStreamAtTheStart) {
    const std::vector<TOutcomeCase> cases = {
        {"declared length received",
         [] { return TTestResponse::Text("hello world"); },
         {"OnDone"},
         11,
         -1,
         0,
         "hello world"},
        {"no length declared (chunked)",
         [] {
             auto r = TTestResponse::Text(std::string(5000, 'c'));
             r.Framing = TTestResponse::TFraming::Chunked;
             r.ChunkSize = 700;
             return r;
         },
         {"OnDone"},
         5000,
         -1,
         0,
         nullptr},
        {"chunked, broken off before the last chunk",
         [] {
             auto r = TTestResponse::Text("0123456789");
             r.Framing = TTestResponse::TFraming::Chunked;
             r.ChunkSize = 3;
             return Partial(r, 6);
         },
         {"OnAnyError", "OnConnLost"},
         0,
         6,
         0,
         "012345"},
        {"chunked, cut in the middle of a chunk",
         [] {
             auto r = TTestResponse::Text("0123456789");
             r.Framing = TTestResponse::TFraming::Chunked;
             r.ChunkSize = 10;
             r.BodyWireBytesToSend = 8;  // "a\r\n01234"
             return r;
         },
         {"OnAnyError", "OnConnLost"},
         0,
         5,
         0,
         "01234"},
        {"declared length beyond 32 bits, 10 bytes sent",
         [] {
             auto r = TTestResponse::Text("0123456789");
             r.DeclaredLength = 4294967306;
             r.BodyBytesToSend = 10;
             return r;
         },
         {"OnAnyError", "OnConnLost"},
         -1,
         10,
         0,
         "0123456789"},
        {"close-delimited body",
         [] {
             auto r = TTestResponse::Text("until the end");
             r.Framing = TTestResponse::TFraming::CloseDelimited;
             return r;
         },
         {"OnDone"},
         13,
         -1,
         0,
         "until the end"},
        {"declared 0 bytes", [] { return TTestResponse::Text(""); }, {"OnDone"}, 0, -1, 0, ""},
        {"declared 10, broken off after 4",
         [] { return Partial(TTestResponse::Text("0123456789"), 4); },
         {"OnAnyError", "OnConnLost"},
         10,
         4,
         0,
         "0123"},
        {"404 with its error page",
         [] { return TTestResponse::Text("no such page", 404); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         404,
         "no such page"},
        {"204 is an error",
         [] { return TTestResponse::Text("", 204); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         204,
         ""},
        {"500",
         [] { return TTestResponse::Text("boom", 500); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         500,
         "boom"},
        {"redirect not followed (no Location)",
         [] { return TTestResponse::Text("where", 302); },
         {"OnAnyError", "OnHTTPError"},
         -1,
         -1,
         302,
         "where"},
        {"closed without an answer",
         [] {
             TTestResponse r;
             r.CloseWithoutAnswer = true;
             return r;
         },
         {"OnAnyError", "OnHostUnreachable"},
         -1,
         -1,
         0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestHttpServer server([&](const TReceivedRequest&) { return c.Response(); });
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = server.Url("/outcome");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, c.Expected);
        if (c.FileSize >= 0) {
            EXPECT_EQ(log.FileSize, c.FileSize);
        }
        if (c.BytesRead >= 0) {
            EXPECT_EQ(log.BytesRead, c.BytesRead);
        }
        EXPECT_EQ(log.ErrorCode, c.ErrorCode);
        if (c.Body) {
            EXPECT_TRUE(log.HadStream);
            EXPECT_EQ(log.StreamPosition, 0);
            EXPECT_EQ(log.Body, c.Body);
        }
    }
}

TEST(TransportOutcome, ConnectionRefusedIsHostUnreachable) {
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHostUnreachable"}));
}

TEST(TransportOutcome, UnsplittableUrlAndOfflineModeAreHostUnreachable) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("x"); });
    for (int round = 0; round < 2; ++round) {
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = round == 0 ? "http://" : server.Url("/");
        request.WorkOffline = round == 1;
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnHostUnreachable"}));
    }
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(TransportOutcome, HugeDeclaredLengthDoesNotClaimMemoryUpFront) {
    TTestHttpServer server([](const TReceivedRequest&) {
        auto r = TTestResponse::Text("0123456789");
        r.DeclaredLength = 2000000000;
        return Partial(r, 10);
    });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = server.Url("/huge");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError", "OnConnLost"}));
    EXPECT_EQ(log.FileSize, 2000000000);
    EXPECT_EQ(log.BytesRead, 10);
    EXPECT_EQ(log.StreamSize, 10);
    EXPECT_EQ(log.Body, "0123456789");
}

TEST(TransportOutcome, HeaderInfoCanStopTheDownload) {
    TTestHttpServer server([](const TReceivedRequest&) {
        auto r = TTestResponse::Text("body", 200, "text/html");
        r.Headers.push_back({"Date", "Sun, 06 Nov 1994 08:49:37 GMT"});
        r.Headers.push_back({"Content-Language", "en"});
        r.Headers.push_back({"Content-Encoding", "identity"});
        return r;
    });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    ByteString raw, type, language, encoding;
    int32_t length = -1;
    TDateTime date = 0, modified = -1;
    request.OnHeaderInfo = [&](QObject* sender, const ByteString& rawHeaders, const ByteString& contentType,
                               const ByteString& contentLanguage, const ByteString& contentEncoding,
                               const ByteString&, int32_t contentLength, TDateTime d, TDateTime lastModified,
                               TDateTime, bool& continueDownload) {
        EXPECT_EQ(sender, &request);
        raw = rawHeaders;
        type = contentType;
        language = contentLanguage;
        encoding = contentEncoding;
        length = contentLength;
        date = d;
        modified = lastModified;
        continueDownload = false;
    };
    request.URL = server.Url("/info");
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnDoneInterrupted"}));
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(raw.find("Content-Language: en\r\n"), ByteString::npos);
    EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
    EXPECT_EQ(type, "text/html");
    EXPECT_EQ(language, "en");
    EXPECT_EQ(encoding, "identity");
    EXPECT_EQ(length, 4);
    EXPECT_DOUBLE_EQ(date, HeaderDateToLocalTime("Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_EQ(modified, 0);
}

TEST(TransportOutcome, OutputFileThatCannotBeCreatedEndsInAnyErrorAlone) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("content"); });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = server.Url("/");
    request.OutputFileName = "/nonexistent-folder-of-quorvel/out.bin";
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(log.Events, (TEvents{"OnAnyError"}));
}

TEST(TransportOutcome, HandlerExceptionsAreContained) {
    TTestHttpServer server(
        [](const TReceivedRequest&) { return TTestResponse::Text(std::string(3000, 'p')); });
    {
        // A handed-over handler that raises: the request goes on.
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.OnProgress = [](QObject*, const ByteString&, int32_t, int32_t, int32_t, int32_t, uint8_t,
                                float, TStream*) { throw std::runtime_error("progress"); };
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
        EXPECT_EQ(log.FileSize, 3000);
    }
    {
        // A completion handler that raises: OnAnyError follows.
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.OnDone = [&](QObject*, const ByteString&, int32_t, TStream*) {
            log.Events.push_back("OnDone");
            throw std::runtime_error("done");
        };
        request.URL = server.Url("/");
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnDone", "OnAnyError"}));
    }
}

TEST(TransportMethod, MethodBodyAndContentTypeFollowTheSettings) {
    struct TCase {
        THttpRequestMethod Method;
        const char* Data;
        const char* Verb;
        const char* Body;
        bool ContentType;
    };
    const TCase cases[] = {{rmAutoDetect, "", "GET", "", false},
                           {rmAutoDetect, "User=a&Pass=b", "POST", "User=a&Pass=b", true},
                           {rmPOST, "", "POST", "", true},
                           {rmGET, "x=1", "GET", "", false}};
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("ok"); });
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Verb) + " " + c.Data);
        log.Events.clear();
        request.RequestMethod = c.Method;
        request.POSTData = c.Data;
        request.URL = server.Url("/m");
        const size_t before = server.RequestCount();
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        ASSERT_EQ(server.RequestCount(), before + 1);
        const TReceivedRequest received = server.Requests().back();
        EXPECT_EQ(received.Method, c.Verb);
        EXPECT_EQ(received.Body, c.Body);
        EXPECT_EQ(received.Header("Content-Type"),
                  c.ContentType ? "application/x-www-form-urlencoded" : std::string());
        EXPECT_EQ(received.Header("User-Agent"), "WinHTTP");
        EXPECT_EQ(received.Header("Accept"), "text/html, */*");
    }
}

TEST(TransportMethod, UrlForms) {
    TTestHttpServer server([](const TReceivedRequest&) { return TTestResponse::Text("ok"); });
    struct TCase {
        std::string Url;
        std::string Path;
        std::string Authorization;
    };
    const std::string port = std::to_string(server.Port());
    const TCase cases[] = {
        {"127.0.0.1:" + port + "/no/scheme?q=1", "/no/scheme?q=1", ""},
        {"http://alice:secret@127.0.0.1:" + port + "/creds", "/creds", "Basic YWxpY2U6c2VjcmV0"},
        // Capitals are not the secure scheme: the request goes out in plain HTTP.
        {"HTTPS://127.0.0.1:" + port + "/caps", "/caps", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Url);
        THttpRequest request;
        TEventLog log;
        log.Attach(request);
        request.URL = c.Url;
        ASSERT_TRUE(request.Start());
        ASSERT_TRUE(WaitForOutcome(request, log));
        EXPECT_EQ(log.Events, (TEvents{"OnDone"}));
        EXPECT_EQ(server.Requests().back().Target, c.Path);
        EXPECT_EQ(server.Requests().back().Header("Authorization"), c.Authorization);
    }
    // The properties stand in when the URL carries no credentials.
    THttpRequest request;
    TEventLog log;
    log.Attach(request);
    request.URL = server.Url("/props");
    request.Username = "bob";
    request.Password = "pw";
    request.Referer = "http://referrer.example/";
    ASSERT_TRUE(request.Start());
    ASSERT_TRUE(WaitForOutcome(request, log));
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic Ym9iOnB3");
    EXPECT_EQ(server.Requests().back().Header("Referer"), "http://referrer.example/");
}
